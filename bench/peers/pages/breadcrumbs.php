<?php
function page() {
  $parents = []; $titles = []; $below = [];
  for ($i = 0; $i <= 1999; $i++) {
    $parents[$i] = $i == 0 ? -1 : intdiv($i - 1, 3);
    $titles[$i] = 'Section ' . strval($i);
    $below[$i] = 0;
  }
  $deepest = 0; $total = 0; ?>
<div class="crumbs">
<?php for ($i = 0; $i <= 1999; $i++) {
  $path = $titles[$i]; $depth = 0; $p = $parents[$i];
  while ($p >= 0) {
    $path = '<a href="/catalogue.htm?id=' . strval($p) . '">' . $titles[$p] . '</a> &gt; ' . $path;
    $below[$p] = $below[$p] + 1;
    $depth = $depth + 1;
    $p = $parents[$p];
  }
  if ($depth > $deepest) $deepest = $depth;
  $total = $total + strlen($path);
  if ($i % 10 == 0) { ?>
<p class="level<?= $depth ?>"><?= $path ?></p><?php
  }
}
$widest = 0;
for ($i = 0; $i <= 1999; $i++)
  if ($below[$i] > $below[$widest]) $widest = $i; ?>
</div>
<p><?= $deepest ?> levels, <?= $total ?> characters, widest <?= $titles[$widest] ?> with <?= $below[$widest] ?> below</p>
<?php
}
