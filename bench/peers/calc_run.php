<?php
// The calculation engine's run benchmarks in PHP, written as a PHP user
// would write the same premium calculations: php8.2 calc_run.php WORK prints
// the seconds its own work took (start-up excluded), a space and the work's
// result, which must match the calculation script's output.
function fib($n) {
  if ($n < 2) return $n;
  return fib($n - 1) + fib($n - 2);
}

function accumulate(&$total, $step, $n) {
  $total = $total + $step;
  return $n % 3;
}

function run($work) {
  switch ($work) {
    case 'for_case':
      $total = 0;
      for ($i = 1; $i <= 3000000; $i++) {
        if ($i % 3 == 0) $band = 1;
        elseif ($i % 5 == 0) $band = 2;
        else $band = 3;
        switch ($band) {
          case 1: $total = $total + 10; break;
          case 2: $total = $total + 25; break;
          default: $total = $total - 1;
        }
      }
      return (string)$total;
    case 'while_nested':
      $i = 0; $sum = 0;
      while ($i < 2000) {
        $j = 0;
        while ($j < 2000) {
          $sum = $sum + ($i * $j) % 7;
          $j++;
        }
        $i++;
      }
      return (string)$sum;
    case 'fib':
      return (string)fib(27);
    case 'calls':
      $total = 0; $k = 0;
      for ($i = 1; $i <= 1000000; $i++) {
        $k = $k + accumulate($total, $i % 5, $i);
      }
      return $total . ' ' . $k;
    case 'float_round':
      $sum = 0.0;
      for ($i = 1; $i <= 1000000; $i++) {
        $premium = ($i % 997) * 1.13 + 12.37;
        $premium = $premium * 0.93 / 1.17;
        $sum = $sum + round($premium * 100) / 100;
      }
      return (string)(int)round($sum);
    case 'append':
      $s = '';
      for ($i = 1; $i <= 100000; $i++) {
        $s .= $i . ',';
      }
      return (string)strlen($s);
  }
}
$t = hrtime(true);
$result = run($argv[1]);
printf("%.9f %s", (hrtime(true) - $t) / 1e9, $result);
