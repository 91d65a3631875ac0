<?php
function page() {
  $h = 7; $n = 0;
  for ($i = 1; $i <= 2000000; $i++) {
    $h = ($h * 31 + $i) % 1000003;
    $n = $n + intdiv($h, 1000) - $i % 3;
  }
  echo "$h $n";
}
