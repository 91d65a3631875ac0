<?php
function page() {
  $n = 0;
  for ($i = 1; $i <= 100000; $i++) {
    $s = sprintf('%d: %s = %.2f', $i, 'premium', $i / 3);
    $n = $n + strlen($s);
  }
  echo $n;
}
