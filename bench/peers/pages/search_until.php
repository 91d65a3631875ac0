<?php
function page() {
  $ids = array_fill(0, 1000, 0);
  for ($i = 0; $i <= 999; $i++) $ids[$i] = ($i * 7919) % 1000;
  $hits = 0;
  for ($k = 1; $k <= 300; $k++) {
    $i = 0; $found = false;
    do {
      if ($ids[$i] == $k) $found = true; else $i = $i + 1;
    } while (!($found || $i >= 1000));
    if ($found) $hits = $hits + $i;
  }
  echo $hits;
}
