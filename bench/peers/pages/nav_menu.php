<?php
// The includes as functions; each include of the page adds its line breaks.
function nav_text($text) {
  $html = '';
  for ($j = 0; $j < strlen($text); $j++) {
    $ch = $text[$j];
    if ($ch == '&') $html = $html . '&amp;';
    else if ($ch == '<') $html = $html . '&lt;';
    else if ($ch == '>') $html = $html . '&gt;';
    else if ($ch == '"') $html = $html . '&quot;';
    else $html = $html . $ch;
  }
  echo "\r\n\r\n";
  return $html;
}
function nav_link($url, $html, $c, $active) {
  $link = '<a href="' . $url . '" title="' . $html . '">' . $html . '</a>';
  if ($c == $active) $link = '<b>' . $link . '</b>';
  echo "\r\n\r\n";
  return $link;
}
function nav_node($c, $depth, $active, &$titles, &$onPath, &$hasKids, &$drawn) {
  echo "\r\n";
  if ($onPath[$c]) $cls = 'open'; else if ($hasKids[$c]) $cls = 'closed'; else $cls = 'leaf';
  if ($c == $active) $cls = $cls . ' active';
  $indent = '';
  for ($d = 1; $d <= $depth; $d++) $indent = $indent . '  ';
  $html = nav_text($titles[$c]);
  $url = '/catalogue.htm?id=' . strval($c) . '&amp;from=' . strval($active);
  $link = nav_link($url, $html, $c, $active);
  $drawn = $drawn + 1; ?>
<?= $indent ?><li class="<?= $cls ?>"><?= $link ?><?php
  echo "\r\n\r\n";
}
function page() {
  $count = 400;
  $parent = []; $titles = []; $hasKids = array_fill(0, $count, false); $onPath = array_fill(0, $count, false);
  for ($i = 0; $i <= $count - 1; $i++) {
    if ($i == 0) $parent[$i] = -1; else $parent[$i] = intdiv($i - 1, 3);
    $titles[$i] = 'Cover ' . strval($i) . ' "home & car" <' . strval($i % 7) . '>';
    if ($i > 0) $hasKids[$parent[$i]] = true;
  }
  $stackNode = array_fill(0, 32, 0); $stackScan = array_fill(0, 32, 0);
  $drawn = 0; $deepest = 0;
  for ($pass = 1; $pass <= 12; $pass++) {
    $active = ($pass * 61) % $count;
    for ($i = 0; $i <= $count - 1; $i++) $onPath[$i] = false;
    $n = $active;
    while ($n >= 0) { $onPath[$n] = true; $n = $parent[$n]; } ?>

<ul class="nav">
<?php $c = 0; $depth = 0; nav_node($c, $depth, $active, $titles, $onPath, $hasKids, $drawn);
    echo '<ul>';
    $sp = 1; $stackNode[0] = 0; $stackScan[0] = 1;
    while ($sp > 0) {
      $node = $stackNode[$sp - 1];
      $c = $stackScan[$sp - 1];
      $found = false;
      while ($c < $count) {
        if ($parent[$c] == $node) { $found = true; break; }
        $c = $c + 1;
      }
      if ($found) {
        $stackScan[$sp - 1] = $c + 1;
        $depth = $sp;
        if ($depth > $deepest) $deepest = $depth;
        nav_node($c, $depth, $active, $titles, $onPath, $hasKids, $drawn);
        if ($hasKids[$c] && ($onPath[$c] || $depth < 3)) {
          echo '<ul>';
          $stackNode[$sp] = $c; $stackScan[$sp] = $c + 1; $sp = $sp + 1;
        } else echo '</li>';
      } else {
        $sp = $sp - 1;
        echo '</ul></li>';
      }
    } ?>

</ul>
<?php } ?>

<p><?= $drawn ?> items drawn, <?= $deepest ?> levels deep</p>
<?php
}
