<?php
function page() {
  $a = array_fill(0, 1000000, 0);
  for ($i = 0; $i <= 999999; $i++) $a[$i] = $i % 1000;
  $n = 0;
  for ($k = 1; $k <= 5; $k++)
    for ($i = 0; $i <= 999999; $i++)
      if ($a[$i] > 500) $n = $n + 1;
  echo $n;
}
