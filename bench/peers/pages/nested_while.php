<?php
function page() {
  $x = 0; $i = 0;
  while ($i < 1500) {
    $j = 0;
    while ($j < 1000) {
      if (($i + $j) % 3 == 0) $x = $x + 1;
      $j = $j + 1;
    }
    $i = $i + 1;
  }
  echo $x;
}
