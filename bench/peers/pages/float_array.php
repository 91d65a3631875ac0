<?php
function page() {
  $a = array_fill(0, 1000, 0.0);
  for ($i = 0; $i <= 999; $i++) $a[$i] = $i * 0.5;
  $s = 0.0;
  for ($k = 1; $k <= 3000; $k++)
    for ($i = 0; $i <= 999; $i++)
      $s = $s + $a[$i];
  printf('%.1f', $s);
}
