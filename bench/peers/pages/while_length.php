<?php
function page() {
  $s = ''; $c = 0; $abc = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  while (strlen($s) < 500000) {
    $s .= substr($abc, $c % 26, 1);
    $c = $c + 1;
  }
  echo strlen($s), ' ', $c;
}
