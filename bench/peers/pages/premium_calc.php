<?php
function page() {
  $total = 0.0;
  for ($i = 1; $i <= 500000; $i++) {
    $base = 100 + $i % 50;
    $rate = 1.5 + ($i % 7) / 10;
    $premium = round($base * $rate * 1.19 * 100) / 100;
    if ($premium > 200) $premium = $premium * 0.95;
    $total = $total + $premium;
  }
  echo sprintf('%.2f', $total);
}
