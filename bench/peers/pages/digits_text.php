<?php
function page() {
  $total = 0;
  for ($k = 1; $k <= 50000; $k++) {
    $n = $k * 12345; $s = '';
    while ($n > 0) {
      $s = strval($n % 10) . $s;
      $n = intdiv($n, 10);
    }
    $total = $total + strlen($s);
  }
  echo $total;
}
