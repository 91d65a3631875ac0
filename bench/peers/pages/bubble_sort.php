<?php
function page() {
  $a = array_fill(0, 600, 0);
  for ($i = 0; $i <= 599; $i++) $a[$i] = ($i * 7919) % 1000;
  for ($i = 0; $i <= 598; $i++)
    for ($j = 0; $j <= 598 - $i; $j++)
      if ($a[$j] > $a[$j + 1]) {
        $t = $a[$j]; $a[$j] = $a[$j + 1]; $a[$j + 1] = $t;
      }
  echo $a[0], ' ', $a[300], ' ', $a[599];
}
