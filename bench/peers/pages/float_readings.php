<?php
function page() {
  $r = array_fill(0, 600, 0.0);
  for ($i = 0; $i <= 599; $i++) $r[$i] = sqrt($i + 1.0) * 10.0 + sin($i * 0.37) * 25.0;
  for ($i = 1; $i <= 599; $i++) {
    $x = $r[$i]; $j = $i - 1;
    while ($j >= 0) {
      if ($r[$j] <= $x) break;
      $r[$j + 1] = $r[$j];
      $j = $j - 1;
    }
    $r[$j + 1] = $x;
  }
  $n = 0;
  for ($i = 0; $i <= 599; $i++) $n = $n + strlen(sprintf('%.3f', $r[$i]));
  echo sprintf('%.3f', $r[0]), ' ', sprintf('%.3f', $r[599]), ' ', $n;
}
