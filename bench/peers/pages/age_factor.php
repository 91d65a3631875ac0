<?php
function page() {
  $sum = 0.0; $n = 0;
  for ($i = 1; $i <= 200000; $i++) {
    $days = 7000 + ($i * 37) % 20000;
    $age = (int)($days / 365.25);
    if ($age < 25) $factor = 1.4;
    else if ($age < 60) $factor = 1.0;
    else $factor = 1.25 + ($age - 60) * 0.02;
    $sum = $sum + $factor * 100;
    if ($age > 50) $n = $n + 1;
  }
  echo sprintf('%.2f', $sum), ' ', $n;
}
