<?php
function page() {
  $codes = array_fill(0, 40, ''); $rates = array_fill(0, 40, 0);
  for ($i = 0; $i <= 39; $i++) { $codes[$i] = 'C' . strval($i * 7 % 40); $rates[$i] = 100 + $i * 3; }
  $amounts = array_fill(0, 200, 0);
  $total = 0; $misses = 0;
  for ($k = 1; $k <= 4000; $k++) {
    $line = 'P' . strval($k) . ';C' . strval($k % 45) . ';' . strval($k % 900 + 10) . ';Holder ' . strval($k) . ';end';
    $p = strpos($line, ';'); $policy = substr($line, 0, $p); $line = substr($line, $p + 1);
    $p = strpos($line, ';'); $code = substr($line, 0, $p); $line = substr($line, $p + 1);
    $p = strpos($line, ';'); $amount = intval(substr($line, 0, $p)); $line = substr($line, $p + 1);
    $rate = 0;
    for ($i = 0; $i <= 39; $i++)
      if ($codes[$i] === $code) {
        $rate = $rates[$i];
        break;
      }
    if ($rate == 0) $misses = $misses + 1;
    $amounts[$k % 200] = intdiv($amount * $rate, 100) + strlen($policy);
  }
  for ($i = 0; $i <= 198; $i++) {
    $m = $i;
    for ($j = $i + 1; $j <= 199; $j++)
      if ($amounts[$j] < $amounts[$m]) $m = $j;
    $t = $amounts[$i]; $amounts[$i] = $amounts[$m]; $amounts[$m] = $t;
  }
  for ($i = 0; $i <= 199; $i++) $total = $total + $amounts[$i] * ($i % 7);
  echo $total, ' ', $misses, ' ', $amounts[0], ' ', $amounts[199];
}
