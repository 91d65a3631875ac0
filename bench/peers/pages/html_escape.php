<?php
function page() {
  $text = 'Tom & Jerry <b>say</b> "hi" to everyone at the office, again and again. ';
  $n = 0;
  for ($k = 1; $k <= 2000; $k++) {
    $r = '';
    for ($i = 0; $i < strlen($text); $i++) {
      $c = substr($text, $i, 1);
      if ($c === '<') $r .= '&lt;';
      else if ($c === '>') $r .= '&gt;';
      else if ($c === '&') $r .= '&amp;';
      else if ($c === '"') $r .= '&quot;';
      else $r .= $c;
    }
    $n = $n + strlen($r);
  }
  echo $n;
}
