<?php
function page() {
  $names = array_fill(0, 1500, '');
  for ($i = 0; $i <= 1499; $i++) $names[$i] = 'Holder ' . (($i * 7919) % 1500);
  for ($i = 1; $i <= 1499; $i++) {
    $t = $names[$i]; $j = $i - 1;
    while ($j >= 0 && $names[$j] > $t) {
      $names[$j + 1] = $names[$j];
      $j = $j - 1;
    }
    $names[$j + 1] = $t;
  }
  echo $names[0], ' ', $names[750], ' ', $names[1499];
}
