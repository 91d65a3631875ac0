<?php
function page() {
  $x = 0;
  for ($i = 1; $i <= 1000000; $i++) $x = $x + max($i % 100, 50);
  echo $x;
}
