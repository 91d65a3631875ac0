<?php
// The page engine's loop benchmarks in PHP: php8.2 pgs_loops.php WORK
// prints the seconds its own loop took (start-up excluded).
function run($work) {
  switch ($work) {
    case 'for':
      $x = 0;
      for ($i = 1; $i <= 10000000; $i++) { $x = $x + $i % 7; }
      return $x;
    case 'while':
      $i = 0;
      while ($i < 10000000) { $i++; }
      return $i;
    case 'append':
      $s = '';
      for ($i = 1; $i <= 20000; $i++) { $s = $s . 'ab'; }
      return strlen($s);
    case 'native':
      $x = 0;
      for ($i = 1; $i <= 1000000; $i++) { $x = max($i, 5); }
      return $x;
    case 'length':
      $s = 'policy premium'; $x = 0;
      for ($i = 1; $i <= 1000000; $i++) { $x = strlen($s); }
      return $x;
    case 'rows':
      $rows = [];
      for ($i = 0; $i < 10000; $i++) { $rows[$i] = 'policy no. ' . $i; }
      $out = '';
      foreach ($rows as $row) { $out .= $row . "\r\n"; }
      return strlen($out);
  }
}
$t = hrtime(true);
run($argv[1]);
printf("%.9f", (hrtime(true) - $t) / 1e9);
