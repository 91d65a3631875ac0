<?xml version="1.0" encoding="UTF-8"?>
<!-- The accounting recipient's document: one line per policy with its
     holder, premium and sum insured. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/office">
    <doc>
      <office><xsl:value-of select="name"/></office>
      <date><xsl:value-of select="creation-date"/></date>
      <xsl:for-each select="policies/policy">
        <policy number="{num}">
          <holder><xsl:value-of select="holder"/></holder>
          <premium><xsl:value-of select="premium"/></premium>
          <sum><xsl:value-of select="sum_insured"/></sum>
        </policy>
      </xsl:for-each>
    </doc>
  </xsl:template>
</xsl:stylesheet>
