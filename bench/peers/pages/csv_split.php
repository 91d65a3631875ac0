<?php
function page() {
  $total = 0; $count = 0;
  for ($k = 1; $k <= 20000; $k++) {
    $line = '12;345;6789;10;' . strval($k) . ';77';
    while (strpos($line, ';') !== false) {
      $p = strpos($line, ';');
      $item = substr($line, 0, $p);
      $line = substr($line, $p + 1);
      $total = $total + intval($item);
      $count = $count + 1;
    }
    $total = $total + intval($line);
  }
  echo $total, ' ', $count;
}
