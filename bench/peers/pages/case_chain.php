<?php
function page() {
  $a = 0; $b = 0; $c = 0; $d = 0;
  for ($i = 1; $i <= 2000000; $i++) {
    $k = $i % 5;
    switch ($k) {
      case 0: $a = $a + 1; break;
      case 1: $b = $b + 2; break;
      case 2: $c = $c + 3; break;
      default: $d = $d + $k;
    }
  }
  echo "$a $b $c $d";
}
