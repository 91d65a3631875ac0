<?php
function rnd($x) {
  $f = floor($x); $d = $x - $f;
  if ($d > 0.5 || ($d == 0.5 && fmod($f, 2.0) != 0.0)) $f = $f + 1.0;
  return (int)$f;
}
// A number with groups of three digits, as the page's locale writes it:
// rounded from the exact binary value, halves away from zero.
function number($x, $digits) {
  $exact = sprintf('%.50f', $x);
  $point = strpos($exact, '.');
  $s = substr($exact, 0, $point) . substr($exact, $point + 1, $digits);
  if ($exact[$point + 1 + $digits] >= '5') {
    $i = strlen($s) - 1;
    while ($i >= 0 && $s[$i] === '9') { $s[$i] = '0'; $i--; }
    if ($i < 0) $s = '1' . $s; else $s[$i] = chr(ord($s[$i]) + 1);
  }
  $whole = substr($s, 0, strlen($s) - $digits);
  $out = '';
  while (strlen($whole) > 3) { $out = "\xA0" . substr($whole, -3) . $out; $whole = substr($whole, 0, -3); }
  return $whole . $out . ($digits > 0 ? ',' . substr($s, -$digits) : '');
}
function page() {
  $names = ['Travel, Europe', 'Travel, World', 'Car, third party', 'Car, full cover', 'Flat', 'House and garden',
    'Accident', 'Health, basic', 'Health, family', 'Pet', 'Mortgage', 'Sports'];
  $base = [1250.0, 2380.5, 5400.0, 38250.75, 3120.0, 11870.25, 990.0, 17300.0, 46150.5, 2740.0, 152300.0, 1480.4];
  $blanks = '                                        ';
  $dots = '........................................';
  $sum = 0.0; $lines = 0; ?>

<pre>
<?php for ($region = 1; $region <= 150; $region++) {
  $factor = 0.85 + ($region % 9) * 0.05;
  $title = 'Region ' . $region;
  echo substr($blanks, 0, intdiv(48 - strlen($title), 2)), $title;
  echo "\n";
  for ($i = 0; $i <= 11; $i++) {
    $price = $base[$i] * $factor;
    if ($region % 4 == 0) $price = $price * 1.18;
    $rub = (int)$price;
    $kop = rnd(($price - floor($price)) * 100.0);
    if ($kop == 100) { $rub = $rub + 1; $kop = 0; }
    $name = $names[$i];
    if (strlen($name) > 20) $name = substr($name, 0, 19) . '~';
    $line = $name . ' ' . substr($dots, 0, 22 - strlen($name));
    $amount = number($price, 2);
    $line = $line . substr($blanks, 0, 14 - strlen($amount)) . $amount;
    $num = strval($rub);
    while (strlen($num) < 7) $num = ' ' . $num;
    if ($kop < 10) $line = $line . $num . ' rub 0' . $kop . ' kop';
    else $line = $line . $num . ' rub ' . $kop . ' kop';
    echo $line;
    echo "\n";
    $sum = $sum + floor($price);
    $lines = $lines + 1;
  }
  echo "\n";
} ?>

</pre>
<p><?= $lines ?> lines, <?= number($sum, 0) ?> in whole roubles</p>
<?php
}
