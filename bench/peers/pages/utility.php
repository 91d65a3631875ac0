<?php
function page() {
  $n = 0;
  for ($i = 1; $i <= 300000; $i++) {
    $t = strval($i);
    $p = strpos($t, '5');
    $p = $p === false ? 0 : $p + 1;
    $u = substr($t, 1, 3);
    $n = $n + strlen($u) + $p;
  }
  echo $n;
}
