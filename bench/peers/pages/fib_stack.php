<?php
function page() {
  $stack = array_fill(0, 64, 0);
  $stack[0] = 27; $sp = 1; $r = 0;
  while ($sp > 0) {
    $sp = $sp - 1;
    $n = $stack[$sp];
    if ($n < 2) $r = $r + $n;
    else {
      $stack[$sp] = $n - 1;
      $stack[$sp + 1] = $n - 2;
      $sp = $sp + 2;
    }
  }
  echo $r;
}
