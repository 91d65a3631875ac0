<?php
function page() {
  $n = 0;
  for ($i = 1; $i <= 50000; $i++) {
    $s = 'Policy no. ' . strval($i) . ' for holder & co';
    $s = str_replace('&', '&amp;', $s);
    $s = strtoupper($s);
    $n = $n + strlen($s);
  }
  echo $n;
}
