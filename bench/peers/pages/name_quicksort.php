<?php
function page() {
  $names = array_fill(0, 3000, ''); $stack = array_fill(0, 200, 0);
  for ($i = 0; $i <= 2999; $i++) $names[$i] = 'Holder ' . strval(($i * 7919) % 3001) . ' ' . strval($i % 7);
  $stack[0] = 0; $stack[1] = 2999; $sp = 2;
  while ($sp > 0) {
    $hi = $stack[$sp - 1]; $lo = $stack[$sp - 2]; $sp = $sp - 2;
    if ($lo < $hi) {
      $pivot = $names[intdiv($lo + $hi, 2)]; $i = $lo; $j = $hi;
      while ($i <= $j) {
        while (strcmp($names[$i], $pivot) < 0) $i = $i + 1;
        while (strcmp($names[$j], $pivot) > 0) $j = $j - 1;
        if ($i <= $j) {
          $t = $names[$i]; $names[$i] = $names[$j]; $names[$j] = $t;
          $i = $i + 1; $j = $j - 1;
        }
      }
      $stack[$sp] = $lo; $stack[$sp + 1] = $j; $stack[$sp + 2] = $i; $stack[$sp + 3] = $hi; $sp = $sp + 4;
    }
  }
  $found = 0; $steps = 0;
  for ($k = 0; $k <= 5999; $k++) {
    $key = 'Holder ' . strval(($k * 31) % 3001) . ' ' . strval($k % 7);
    $lo = 0; $hi = 2999;
    while ($lo <= $hi) {
      $mid = intdiv($lo + $hi, 2); $steps = $steps + 1;
      if ($names[$mid] === $key) {
        $found = $found + 1;
        break;
      }
      if (strcmp($names[$mid], $key) < 0) $lo = $mid + 1; else $hi = $mid - 1;
    }
  }
  echo $names[0], ' ', $names[2999], ' ', $found, ' ', $steps;
}
