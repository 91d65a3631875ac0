<?php
function page() {
  $n = 0;
  for ($i = 1; $i <= 300000; $i++) {
    $t = strval($i * 7);
    $u = strtoupper(substr($t, 1, 3)) . 'x';
    if (strpos($t, '3') !== false) $n = $n + 1;
    $n = $n + strlen($u);
  }
  echo $n;
}
