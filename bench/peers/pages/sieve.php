<?php
function page() {
  $n = 2000000;
  $p = array_fill(0, $n + 1, false);
  for ($i = 2; $i <= $n; $i++) $p[$i] = true;
  $i = 2;
  while ($i * $i <= $n) {
    if ($p[$i]) {
      $j = $i * $i;
      while ($j <= $n) {
        $p[$j] = false;
        $j = $j + $i;
      }
    }
    $i = $i + 1;
  }
  $c = 0;
  for ($i = 2; $i <= $n; $i++)
    if ($p[$i]) $c = $c + 1;
  echo $c;
}
