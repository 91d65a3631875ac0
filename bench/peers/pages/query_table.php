<?php
function page() {
  $query = '';
  for ($i = 1; $i <= 400; $i++)
    $query = $query . 'name' . strval($i) . '=Holder+<' . strval($i % 17) . '>+%26+Co&sum' . strval($i) . '=' . strval($i * 250) . '&';
  $cells = 0; ?>
<table class="params">
<tr><th>Field</th><th>Value</th><th>Length</th></tr>
<?php for ($k = 1; $k <= 10; $k++) {
  $rest = $query;
  while (strlen($rest) > 0) {
    $p = strpos($rest, '&');
    if ($p === false) $p = strlen($rest);
    $pair = substr($rest, 0, $p);
    $rest = substr($rest, $p + 1);
    $eq = strpos($pair, '=');
    $name = substr($pair, 0, $eq);
    $value = str_replace('+', ' ', substr($pair, $eq + 1));
    $value = str_replace('%26', '&', $value);
    $cell = str_replace('&', '&amp;', $value);
    $cell = str_replace('<', '&lt;', $cell);
    $cell = str_replace('>', '&gt;', $cell);
    $cell = str_replace('"', '&quot;', $cell);
    $cells = $cells + 1; ?>
<tr class="<?php if ($cells % 2 == 0) echo 'even'; else echo 'odd'; ?>"><td><?= $name ?></td><td><?= $cell ?></td><td><?= strlen($value) ?></td></tr>
<?php }
} ?>
</table>
<p><?= $cells ?> cells</p>
<?php
}
