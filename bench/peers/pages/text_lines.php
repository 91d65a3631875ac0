<?php
function page() {
  $out = '';
  for ($i = 1; $i <= 100000; $i++) {
    $line = strval($i) . ';' . 'Holder ' . strval($i % 97) . ';' . sprintf('%.2f', $i * 1.25);
    $out .= $line . "\r\n";
  }
  echo strlen($out);
}
