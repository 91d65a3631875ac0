<?php
// The menu tree as a PHP author writes it: a recursive function.
function menu_item($node, $depth, &$titles, &$first, &$next, &$items, &$deepest) {
  $title = str_replace('&', '&amp;', $titles[$node]);
  $title = str_replace('<', '&lt;', $title);
  $indent = str_repeat('  ', $depth);
  $cls = $first[$node] >= 0 ? 'branch' : 'leaf'; ?>
<?= $indent ?><li class="<?= $cls ?>"><a href="/page.htm?id=<?= $node ?>&amp;level=<?= $depth ?>"><?= $title ?></a>
<?php
  $items = $items + 1;
  if ($depth > $deepest) $deepest = $depth;
  if ($first[$node] >= 0) {
    echo '<ul>';
    for ($child = $first[$node]; $child >= 0; $child = $next[$child])
      menu_item($child, $depth + 1, $titles, $first, $next, $items, $deepest);
    echo '</ul></li>';
  } else echo '</li>';
}
function page() {
  $titles = []; $first = []; $next = [];
  for ($i = 0; $i <= 1199; $i++) {
    $titles[$i] = 'Section ' . strval($i) . ' <' . strval($i % 9) . '> & more';
    $first[$i] = -1;
    $next[$i] = -1;
  }
  for ($i = 1199; $i >= 1; $i--) {
    $parent = intdiv($i - 1, 4);
    $next[$i] = $first[$parent];
    $first[$parent] = $i;
  }
  $items = 0; $deepest = 0;
  for ($pass = 1; $pass <= 8; $pass++) { ?>
<ul class="menu">
<?php menu_item(0, 0, $titles, $first, $next, $items, $deepest); ?>
</ul>
<?php } ?>
<p><?= $items ?> items, <?= $deepest ?> levels deep</p>
<?php
}
