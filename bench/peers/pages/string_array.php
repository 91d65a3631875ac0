<?php
function page() {
  $names = array_fill(0, 1000, '');
  for ($i = 0; $i <= 999; $i++) $names[$i] = 'Name' . strval($i);
  $n = 0;
  for ($k = 1; $k <= 200; $k++)
    for ($i = 0; $i <= 999; $i++)
      if ($names[$i] === 'Name500') $n = $n + 1;
      else $n = $n + strlen($names[$i]) % 3;
  echo $n;
}
