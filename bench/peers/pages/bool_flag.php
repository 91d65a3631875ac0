<?php
function page() {
  $found = false;
  $n = 0;
  for ($i = 1; $i <= 3000000; $i++) {
    if ($i % 1000 == 0) $found = true;
    if ($found) $n = $n + 1;
    $found = false;
  }
  echo $n;
}
