<?php
function page() {
  $rates = [];
  for ($a = 0; $a <= 9; $a++)
    for ($b = 0; $b <= 19; $b++)
      $rates[$a][$b] = 1.0 + $a * 0.1 + $b * 0.01;
  $sum = 0.0;
  for ($k = 1; $k <= 2000; $k++)
    for ($a = 0; $a <= 9; $a++)
      for ($b = 0; $b <= 19; $b++) {
        $p = round($rates[$a][$b] * 1000) / 1000;
        if ($p > 1.5) $sum = $sum + $p * 0.9; else $sum = $sum + $p;
      }
  echo sprintf('%.3f', $sum);
}
