<?php
require __DIR__ . '/row.php';
function page() {
  $total = 0; $sum = 50000;
  for ($i = 1; $i <= 300000; $i++) {
    $age = 18 + $i % 60;
    row($age, $sum, $total);
  }
  echo $total;
}
