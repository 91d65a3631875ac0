<?php
function page() {
  $s = '';
  for ($i = 1; $i <= 100000; $i++) $s .= $i . ',';
  echo strlen($s);
}
