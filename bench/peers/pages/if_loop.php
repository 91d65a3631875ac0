<?php
function page() {
  $x = 0;
  for ($i = 1; $i <= 3000000; $i++)
    if ($i % 3 == 0) $x = $x + $i % 7; else $x = $x - 1;
  echo $x;
}
