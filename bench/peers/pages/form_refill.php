<?php
function page() {
  $cities = ['Moscow', 'Kazan', 'Samara', 'Tver', 'Omsk', 'Perm'];
  $marked = 0; $errors = 0;
  for ($client = 1; $client <= 1500; $client++) {
    $name = 'Client ' . $client;
    if ($client % 17 == 0) $name = '';
    $city = $cities[$client % 6];
    if ($client % 23 == 0) $city = 'Other';
    $gender = '';
    if ($client % 3 == 1) $gender = 'm';
    if ($client % 3 == 2) $gender = 'f';
    $age = strval(18 + $client % 60);
    $cover = $client % 4;
    $smoker = $client % 5 == 0;
    $sports = $client % 7 == 3;
    $travel = $client % 2 == 0;
    $email = 'c' . $client . '@mail.ru';
    if ($client % 19 == 0) $email = 'c' . $client; ?>

<form method="post" action="apply.htm"><input type="hidden" name="client" value="<?= $client ?>">
<p>Name: <input name="name" value="<?= $name ?>"<?php if ($name === '') { $errors = $errors + 1 ?> class="error"<?php } ?>></p>
<p>City: <select name="city"><?php for ($i = 0; $i <= 5; $i++) { ?><option<?php if ($cities[$i] === $city) { $marked = $marked + 1 ?> selected<?php } ?>><?= $cities[$i] ?></option><?php } ?><option<?php if ($city === 'Other') echo ' selected' ?>>Other</option></select></p>
<p>Gender: <label><input type="radio" name="gender" value="m"<?php if ($gender === 'm') echo ' checked' ?>> male</label>
<label><input type="radio" name="gender" value="f"<?php if ($gender === 'f') echo ' checked' ?>> female</label><?php if ($gender === '') echo ' <span class="error">choose one</span>' ?></p>
<p>Age: <input name="age" size="3" value="<?= $age ?>"<?php if ((int)$age < 18 || (int)$age > 70) { $errors = $errors + 1; echo ' class="error"'; } ?>></p>
<p>Cover: <?php for ($i = 0; $i <= 3; $i++) { ?><label><input type="radio" name="cover" value="<?= $i ?>"<?php if ($i == $cover) echo ' checked' ?>><?php
      if ($i == 0) echo 'basic'; else if ($i == 1) echo 'standard'; else if ($i == 2) echo 'extended'; else echo 'full'; ?></label> <?php } ?></p>
<p><label><input type="checkbox" name="smoker"<?php if ($smoker) echo ' checked' ?>> smoker</label>
<label><input type="checkbox" name="sports"<?php if ($sports) echo ' checked' ?>> sports</label>
<label><input type="checkbox" name="travel"<?php if ($travel) echo ' checked' ?>> travels abroad</label></p>
<p>E-mail: <input name="email" value="<?= $email ?>"<?php if (strpos($email, '@') === false) { $errors = $errors + 1 ?> class="error"><span class="error">no @</span<?php } ?>></p>
<?php if ($smoker && $sports) { ?><p class="note">Sports and smoking: the premium is raised.</p><?php } ?>

<p><input type="submit" value="<?php if ($errors > 0) echo 'Check and send'; else echo 'Send'; ?>"></p></form>
<?php } ?>

<p><?= $marked ?> cities kept, <?= $errors ?> errors so far</p>
<?php
}
