<?php
function page() {
  $total = 0;
  for ($p = 1; $p <= 200000; $p++) {
    $sub = 0;
    for ($c = 1; $c <= 4; $c++)
      $sub = $sub + ($p % 13) * $c;
    if ($sub > 100) $total = $total + intdiv($sub, 10); else $total = $total + $sub;
  }
  echo $total;
}
