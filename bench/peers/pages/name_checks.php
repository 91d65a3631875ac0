<?php
function page() {
  $n = 0;
  for ($i = 1; $i <= 100000; $i++) {
    $name = 'Holder ' . strval($i % 1000);
    if (strlen($name) > 9 && substr($name, 7, 1) === '9') $n = $n + 2;
    else if (strcasecmp($name, 'holder 5') === 0) $n = $n + 100;
    else $n = $n + 1;
  }
  echo $n;
}
