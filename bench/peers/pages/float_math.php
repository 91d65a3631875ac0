<?php
function page() {
  $sum = 0.0; $v = 1.0; $rate = 0.035;
  for ($i = 1; $i <= 1000000; $i++) {
    $v = $v * 0.999999 + 0.000001;
    $sum = $sum + $v * 100.0 * (1.0 + $rate) - $i / 2000000;
  }
  echo round($sum);
}
