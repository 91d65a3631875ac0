<?php
function page() {
  $x = 0; $i = 0;
  do {
    $i = $i + 1;
    switch ($i % 4) {
      case 0: $x = $x + 3; break;
      case 1: $x = $x - 1; break;
      case 2: $x = $x * 1; break;
      default: $x = $x + 2;
    }
  } while ($i < 2000000);
  echo $x;
}
