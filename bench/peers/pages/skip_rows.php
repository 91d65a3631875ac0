<?php
function page() {
  $total = 0; $count = 0;
  for ($i = 1; $i <= 300000; $i++) {
    $age = 18 + $i % 60;
    if ($age < 21) continue;
    if ($i % 10 == 0) continue;
    $total = $total + $age * 3;
    $count = $count + 1;
  }
  echo $count, ' ', $total;
}
