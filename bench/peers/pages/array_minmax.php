<?php
function page() {
  $a = array_fill(0, 100000, 0);
  for ($i = 0; $i <= 99999; $i++) $a[$i] = ($i * 7919) % 1003;
  $mx = 0; $mn = 1000000; $sum = 0; $cnt = 0;
  for ($k = 1; $k <= 10; $k++)
    for ($i = 0; $i <= 99999; $i++) {
      $v = $a[$i];
      if ($v > $mx) $mx = $v;
      if ($v < $mn) $mn = $v;
      if (($v % 2 == 0) && ($v > 500)) $cnt = $cnt + 1;
      $sum = $sum + $v;
    }
  echo $mx, ' ', $mn, ' ', $sum, ' ', $cnt;
}
