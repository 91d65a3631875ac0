<?php
function str_to_int_def($s, $def) { return preg_match('/^[+-]?[0-9]+$/', $s) && abs((float)$s) < 2147483648 ? (int)$s : $def; }
function page() {
  $data = '';
  for ($i = 1; $i <= 4000; $i++) {
    $no = strval(7000000 + $i * 3);
    $name = 'Holder ' . strval($i % 613) . ' ' . substr('ABCDEFGHIJ', $i % 10, 1) . '.';
    while (strlen($name) < 20) $name = $name . ' ';
    $day = 1 + $i % 28; $month = 1 + $i % 12;
    $date = strval(2020 + $i % 7);
    if ($month < 10) $date = $date . '0';
    $date = $date . strval($month);
    if ($day < 10) $date = $date . '0';
    $date = $date . strval($day);
    if ($i % 97 == 0) $date = '2023XX01';
    $amount = strval(($i * 7919) % 900000 + 1000);
    if ($i % 131 == 0) $amount = '12O45';
    while (strlen($amount) < 12) $amount = ' ' . $amount;
    $code = substr('OSAKASKAIFLX', ($i % 4) * 3, 3);
    $data = $data . $no . $name . $date . $amount . $code . "\r\n";
  }
  $codes = []; $codeSums = array_fill(0, 8, 0); $codeCounts = array_fill(0, 8, 0);
  $codeCount = 0; $records = 0; $bad = 0; $total = 0; $badLines = ''; $lineLen = 50; $p = 0;
  while ($p + $lineLen <= strlen($data)) {
    $line = substr($data, $p, $lineLen);
    $p = $p + $lineLen + 2;
    $no = substr($line, 0, 7);
    $name = substr($line, 7, 20);
    while (strlen($name) > 0 && substr($name, -1) == ' ') $name = substr($name, 0, -1);
    $date = substr($line, 27, 8);
    $amount = substr($line, 35, 12);
    while (substr($amount, 0, 1) == ' ') $amount = substr($amount, 1);
    $code = substr($line, 47, 3);
    $y = str_to_int_def(substr($date, 0, 4), 0); $m = str_to_int_def(substr($date, 4, 2), 0); $d = str_to_int_def(substr($date, 6, 2), 0);
    $sum = str_to_int_def($amount, -1);
    if ($y == 0 || $m == 0 || $d == 0 || $sum < 0) {
      $bad = $bad + 1;
      $badLines = $badLines . '<li>' . $no . ' ' . $name . ': ' . $date . ' ' . $amount . '</li>';
    } else {
      $k = 0;
      while ($k < $codeCount && $codes[$k] != $code) $k = $k + 1;
      if ($k == $codeCount) { $codes[$k] = $code; $codeCount = $codeCount + 1; }
      $codeSums[$k] = $codeSums[$k] + intdiv($sum, 100);
      $codeCounts[$k] = $codeCounts[$k] + 1;
      $total = $total + intdiv($sum, 100);
      $records = $records + 1;
      if ($records % 40 == 0)
        echo '<tr><td>', $no, '</td><td>', $name, '</td><td>', substr($date, 6, 2), '.', substr($date, 4, 2), '.', substr($date, 0, 4),
             '</td><td>', $sum, '</td><td>', $code, "</td></tr>\r\n";
    }
  } ?>

<ul class="rejected"><?= $badLines ?></ul>
<table class="codes"><?php for ($k = 0; $k <= $codeCount - 1; $k++) { ?><tr><td><?= $codes[$k] ?></td><td><?= $codeCounts[$k] ?></td><td><?= $codeSums[$k] ?></td></tr><?php } ?></table>
<p><?= $records ?> records, <?= $bad ?> rejected, <?= $total ?> in hundreds, <?= strlen($data) ?> bytes</p>
<?php
}
