<?php
function page() {
  $s = '';
  for ($i = 1; $i <= 300000; $i++) $s .= 'ab';
  echo strlen($s);
}
