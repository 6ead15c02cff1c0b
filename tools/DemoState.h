#pragma once

// The example settings the demo renders through: a gentle mastering curve with one dynamic band,
// as the plug-in saves its state (parameters not listed keep their defaults).
inline constexpr const char* demoStateXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters currentABSlot="0">
  <PARAM id="active_bands" value="5"/>
  <PARAM id="hp_freq" value="30.0"/>
  <PARAM id="band0_type" value="2"/>
  <PARAM id="band0_freq" value="90.0"/>
  <PARAM id="band0_gain" value="3.0"/>
  <PARAM id="band1_freq" value="320.0"/>
  <PARAM id="band1_gain" value="-3.5"/>
  <PARAM id="band1_q" value="1.4"/>
  <PARAM id="band2_freq" value="2800.0"/>
  <PARAM id="band2_gain" value="0.0"/>
  <PARAM id="band2_q" value="2.0"/>
  <PARAM id="band2_dynon" value="1.0"/>
  <PARAM id="band2_thresh" value="-30.0"/>
  <PARAM id="band2_ratio" value="3.0"/>
  <PARAM id="band2_dynrange" value="-6.0"/>
  <PARAM id="band3_type" value="1"/>
  <PARAM id="band3_freq" value="9000.0"/>
  <PARAM id="band3_gain" value="2.5"/>
  <PARAM id="band4_freq" value="5500.0"/>
  <PARAM id="band4_gain" value="-2.0"/>
  <PARAM id="band4_q" value="4.0"/>
</Parameters>
)";
