<?php
function page() {
  $g = array_fill(0, 500, array_fill(0, 500, 0));
  for ($i = 0; $i <= 499; $i++)
    for ($j = 0; $j <= 499; $j++)
      $g[$i][$j] = ($i * $j) % 10;
  $sum = 0;
  for ($j = 0; $j <= 499; $j++)
    for ($i = 0; $i <= 499; $i++)
      $sum = $sum + $g[$i][$j];
  echo $sum;
}
