<?php
function page() {
  $w10 = [2, 4, 10, 3, 5, 9, 4, 6, 8];
  $goodInn = 0; $badInn = 0; $goodCard = 0; $badCard = 0; $lastBad = '';
  for ($n = 1; $n <= 15000; $n++) {
    $inn = str_pad(strval(770000000 + $n * 1237 % 99999999), 9, '0', STR_PAD_LEFT);
    $sum = 0;
    for ($i = 0; $i < 9; $i++) $sum = $sum + intval($inn[$i]) * $w10[$i];
    $check = $sum % 11 % 10;
    if ($n % 7 == 0) $inn = $inn . strval(($check + 1) % 10); else $inn = $inn . strval($check);
    if ($n % 53 == 0) $inn = substr($inn, 0, 4) . 'O' . substr($inn, 5, 5);
    $ok = strlen($inn) == 10;
    if ($ok)
      for ($i = 0; $i < 10; $i++)
        if (strpos('0123456789', $inn[$i]) === false) $ok = false;
    if ($ok) {
      $sum = 0;
      for ($i = 0; $i < 9; $i++) $sum = $sum + intval($inn[$i]) * $w10[$i];
      $ok = $sum % 11 % 10 == intval($inn[9]);
    }
    if ($ok) $goodInn = $goodInn + 1; else { $badInn = $badInn + 1; $lastBad = $inn; }
    $card = '4276' . strval(100000 + $n * 7) . strval(100000 + ($n * 13) % 900000);
    $sum = 0; $double = false;
    for ($i = strlen($card) - 1; $i >= 0; $i--) {
      $d = intval($card[$i]);
      if ($double) {
        $d = $d * 2;
        if ($d > 9) $d = $d - 9;
      }
      $sum = $sum + $d;
      $double = !$double;
    }
    if ($sum % 10 == 0) $goodCard = $goodCard + 1; else $badCard = $badCard + 1;
  } ?>
<p>Tax numbers: <?= $goodInn ?> good, <?= $badInn ?> bad (last <?= $lastBad ?>)</p>
<p>Cards: <?= $goodCard ?> pass the check, <?= $badCard ?> do not</p>
<?php
}
