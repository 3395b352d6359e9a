/*
 * Expected JSON text for one model tree, held as four constants that differ only in layout and in
 * how reserved keys are spelled. Two of them mark a reserved key with a leading dot and two with a
 * leading underscore, and each spelling comes once on a single line and once indented. The tree,
 * the member order and the values are the same in all four, so a change to the described model has
 * to be carried into each of them by hand. They are raw string literals, so spaces, line ends and
 * backslashes between the delimiters are part of the value. Each begins directly at its opening
 * brace and ends with one newline after the closing brace.
 */
#pragma once

// The descriptor texts of EveryKindModel as the writer has always written
// them, in its four forms.

namespace XModel::testsupport {

// Keys stand in byte order, so dotted ones precede capitals, capitals precede lower case, and
// enums10 comes before enums2. Scale positions are fractions of the range: with 0 to 20, the marks
// "0, 5,10 ,20" give 0, 0.25, 0.5 and 1. A space before a mark is dropped but one after it stays,
// hence "10 ". On the boolean marked12 the marks 5, 10 and 20 all land at 1.0. Without marks just
// the two ends are listed. Entries of type string, dstring, block or null carry no range or scale,
// and enum entries no scale.
inline constexpr const char* kGoldenCompact = R"golden({".class":"velmor.test.Box",".kind":"obj","Alike":{".kind":"array",".prototype":{".class":"velmor.test.Box",".kind":"obj","Gain":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0.0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"float"}},".size":3},"Kinds":{".class":"velmor.test.Box",".kind":"obj",".label":"All kinds",".metadata":{"note":"{\"a\":1}"},"enums0":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums1":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums10":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums11":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums12":{".access":"rw",".class":"",".default":true,".enabled":"true",".enums":["Off","On"],".kind":"param",".max":true,".min":false,".type":"enum"},"enums13":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".type":"enum"},"enums14":{".access":"rw",".class":"",".default":null,".enabled":"true",".kind":"param",".type":"enum"},"enums2":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums3":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums4":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums5":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},"enums6":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20.0,".min":0.0,".type":"enum"},"enums7":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20.0,".min":0.0,".type":"enum"},"enums8":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".type":"enum"},"enums9":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".type":"enum"},"marked0":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked1":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked10":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked11":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked12":{".access":"rw",".class":"",".default":true,".enabled":"true",".kind":"param",".max":true,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":false,".name":"Shown",".scale":[0.0,"0",1.0,"5",1.0,"10 ",1.0,"20"],".type":"boolean"},"marked13":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".name":"Shown",".type":"dstring"},"marked14":{".access":"rw",".class":"",".default":null,".enabled":"true",".kind":"param",".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".name":"Shown",".type":"null"},"marked2":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked3":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked4":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked5":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"integer"},"marked6":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0.0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"float"},"marked7":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".min":0.0,".name":"Shown",".scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],".type":"float"},"marked8":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".name":"Shown",".type":"block"},"marked9":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".metadata":{".label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},".name":"Shown",".type":"string"},"plain0":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain1":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain10":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain11":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain12":{".access":"rw",".class":"",".default":true,".enabled":"true",".kind":"param",".max":true,".min":false,".scale":[0.0,"false",1.0,"true"],".type":"boolean"},"plain13":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".type":"dstring"},"plain14":{".access":"rw",".class":"",".default":null,".enabled":"true",".kind":"param",".type":"null"},"plain2":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain3":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain4":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain5":{".access":"rw",".class":"",".default":2,".enabled":"true",".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"plain6":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},"plain7":{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},"plain8":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".type":"block"},"plain9":{".access":"rw",".class":"",".default":"",".enabled":"true",".kind":"param",".type":"string"},"sensor0":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor1":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor10":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor11":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor12":{".access":"ro",".class":"",".default":true,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":true,".min":false,".scale":[0.0,"false",1.0,"true"],".type":"boolean"},"sensor13":{".access":"ro",".class":"",".default":"",".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".type":"dstring"},"sensor14":{".access":"ro",".class":"",".default":null,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".type":"null"},"sensor2":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor3":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor4":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor5":{".access":"ro",".class":"",".default":2,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20,".min":0,".scale":[0.0,"0",1.0,"20"],".type":"integer"},"sensor6":{".access":"ro",".class":"",".default":2.0,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},"sensor7":{".access":"ro",".class":"",".default":2.0,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},"sensor8":{".access":"ro",".class":"",".default":"",".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".type":"block"},"sensor9":{".access":"ro",".class":"",".default":"",".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".type":"string"}},"Level":{".access":"rw",".class":"velmor.common.float",".default":1.0,".enabled":"true",".kind":"param",".max":10.0,".min":0.0,".scale":[0.0,"0",1.0,"10"],".type":"float"},"Mixer":{".class":"velmor.test.Box",".kind":"obj","Bus":{".class":"velmor.test.Box",".kind":"obj"},"Gain":{".access":"rw",".class":"velmor.common.float",".default":1.0,".enabled":"true",".kind":"param",".max":10.0,".min":0.0,".scale":[0.0,"0",1.0,"10"],".type":"float"},"Trim":{".access":"rw",".class":"velmor.common.float",".default":1.0,".enabled":"true",".kind":"param",".max":10.0,".min":0.0,".scale":[0.0,"0",1.0,"10"],".type":"float"}},"Row":{".items":[{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},{".access":"rw",".class":"",".default":2.0,".enabled":"true",".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"},{".access":"ro",".class":"",".default":2.0,".enabled":"true",".flags":["lock","uni","poll","met"],".kind":"param",".max":20.0,".min":0.0,".scale":[0.0,"0",1.0,"20"],".type":"float"}],".kind":"array",".size":4},"Same":{".kind":"array",".prototype":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"},".size":2},"Unlike":{".items":[{".class":"velmor.test.Box",".kind":"obj","Level":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"}},{".class":"velmor.test.Box",".kind":"obj","Level":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"}},{".class":"velmor.test.Box",".kind":"obj",".odd":true,"Level":{".access":"rw",".class":"",".default":2,".enabled":"true",".enums":["Off","On","Auto \"quoted\""],".kind":"param",".max":20,".min":0,".type":"enum"}}],".kind":"array",".size":3},"reset":{".arguments":{"level":{".ordinal":0,".type":"string"}},".kind":"command"},"safemode":{".arguments":{"mode":{".ordinal":0,".type":"string"}},".kind":"command"}}
)golden";

// Same content as kGoldenCompact, indented by three spaces a level with a space on both sides of
// each colon. Arrays of plain values stay on one line, while arrays of objects put each element on
// its own lines. An array whose elements share one description is written as a prototype plus
// size, as in Alike and Same. Otherwise the elements are listed under items: in Row the fourth is
// read-only and has flags, in Unlike the third has the extra key .odd. The backslashes in "Auto
// \"quoted\"" are JSON escapes that belong to the text, since a raw literal does not process them.
inline constexpr const char* kGoldenStyled = R"golden({
   ".class" : "velmor.test.Box",
   ".kind" : "obj",
   "Alike" : {
      ".kind" : "array",
      ".prototype" : {
         ".class" : "velmor.test.Box",
         ".kind" : "obj",
         "Gain" : {
            ".access" : "rw",
            ".class" : "",
            ".default" : 2.0,
            ".enabled" : "true",
            ".kind" : "param",
            ".max" : 20.0,
            ".metadata" : {
               ".label" : "[not json]",
               "XModel.ScaleMarks" : "0, 5,10 ,20",
               "colour" : "3"
            },
            ".min" : 0.0,
            ".name" : "Shown",
            ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
            ".type" : "float"
         }
      },
      ".size" : 3
   },
   "Kinds" : {
      ".class" : "velmor.test.Box",
      ".kind" : "obj",
      ".label" : "All kinds",
      ".metadata" : {
         "note" : "{\"a\":1}"
      },
      "enums0" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums1" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums10" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums11" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums12" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : true,
         ".enabled" : "true",
         ".enums" : [ "Off", "On" ],
         ".kind" : "param",
         ".max" : true,
         ".min" : false,
         ".type" : "enum"
      },
      "enums13" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "enum"
      },
      "enums14" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : null,
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "enum"
      },
      "enums2" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums3" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums4" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums5" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      "enums6" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20.0,
         ".min" : 0.0,
         ".type" : "enum"
      },
      "enums7" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20.0,
         ".min" : 0.0,
         ".type" : "enum"
      },
      "enums8" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "enum"
      },
      "enums9" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "enum"
      },
      "marked0" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked1" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked10" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked11" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked12" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : true,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : true,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : false,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 1.0, "5", 1.0, "10 ", 1.0, "20" ],
         ".type" : "boolean"
      },
      "marked13" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".name" : "Shown",
         ".type" : "dstring"
      },
      "marked14" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : null,
         ".enabled" : "true",
         ".kind" : "param",
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".name" : "Shown",
         ".type" : "null"
      },
      "marked2" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked3" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked4" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked5" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "integer"
      },
      "marked6" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20.0,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0.0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "float"
      },
      "marked7" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20.0,
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".min" : 0.0,
         ".name" : "Shown",
         ".scale" : [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         ".type" : "float"
      },
      "marked8" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".name" : "Shown",
         ".type" : "block"
      },
      "marked9" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".metadata" : {
            ".label" : "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         ".name" : "Shown",
         ".type" : "string"
      },
      "plain0" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain1" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain10" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain11" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain12" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : true,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : true,
         ".min" : false,
         ".scale" : [ 0.0, "false", 1.0, "true" ],
         ".type" : "boolean"
      },
      "plain13" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "dstring"
      },
      "plain14" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : null,
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "null"
      },
      "plain2" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain3" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain4" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain5" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "plain6" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20.0,
         ".min" : 0.0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "float"
      },
      "plain7" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 20.0,
         ".min" : 0.0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "float"
      },
      "plain8" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "block"
      },
      "plain9" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".kind" : "param",
         ".type" : "string"
      },
      "sensor0" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor1" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor10" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor11" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor12" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : true,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : true,
         ".min" : false,
         ".scale" : [ 0.0, "false", 1.0, "true" ],
         ".type" : "boolean"
      },
      "sensor13" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".type" : "dstring"
      },
      "sensor14" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : null,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".type" : "null"
      },
      "sensor2" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor3" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor4" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor5" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "integer"
      },
      "sensor6" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20.0,
         ".min" : 0.0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "float"
      },
      "sensor7" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : 2.0,
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".max" : 20.0,
         ".min" : 0.0,
         ".scale" : [ 0.0, "0", 1.0, "20" ],
         ".type" : "float"
      },
      "sensor8" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".type" : "block"
      },
      "sensor9" : {
         ".access" : "ro",
         ".class" : "",
         ".default" : "",
         ".enabled" : "true",
         ".flags" : [ "lock", "uni", "poll", "met" ],
         ".kind" : "param",
         ".type" : "string"
      }
   },
   "Level" : {
      ".access" : "rw",
      ".class" : "velmor.common.float",
      ".default" : 1.0,
      ".enabled" : "true",
      ".kind" : "param",
      ".max" : 10.0,
      ".min" : 0.0,
      ".scale" : [ 0.0, "0", 1.0, "10" ],
      ".type" : "float"
   },
   "Mixer" : {
      ".class" : "velmor.test.Box",
      ".kind" : "obj",
      "Bus" : {
         ".class" : "velmor.test.Box",
         ".kind" : "obj"
      },
      "Gain" : {
         ".access" : "rw",
         ".class" : "velmor.common.float",
         ".default" : 1.0,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 10.0,
         ".min" : 0.0,
         ".scale" : [ 0.0, "0", 1.0, "10" ],
         ".type" : "float"
      },
      "Trim" : {
         ".access" : "rw",
         ".class" : "velmor.common.float",
         ".default" : 1.0,
         ".enabled" : "true",
         ".kind" : "param",
         ".max" : 10.0,
         ".min" : 0.0,
         ".scale" : [ 0.0, "0", 1.0, "10" ],
         ".type" : "float"
      }
   },
   "Row" : {
      ".items" : [
         {
            ".access" : "rw",
            ".class" : "",
            ".default" : 2.0,
            ".enabled" : "true",
            ".kind" : "param",
            ".max" : 20.0,
            ".min" : 0.0,
            ".scale" : [ 0.0, "0", 1.0, "20" ],
            ".type" : "float"
         },
         {
            ".access" : "rw",
            ".class" : "",
            ".default" : 2.0,
            ".enabled" : "true",
            ".kind" : "param",
            ".max" : 20.0,
            ".min" : 0.0,
            ".scale" : [ 0.0, "0", 1.0, "20" ],
            ".type" : "float"
         },
         {
            ".access" : "rw",
            ".class" : "",
            ".default" : 2.0,
            ".enabled" : "true",
            ".kind" : "param",
            ".max" : 20.0,
            ".min" : 0.0,
            ".scale" : [ 0.0, "0", 1.0, "20" ],
            ".type" : "float"
         },
         {
            ".access" : "ro",
            ".class" : "",
            ".default" : 2.0,
            ".enabled" : "true",
            ".flags" : [ "lock", "uni", "poll", "met" ],
            ".kind" : "param",
            ".max" : 20.0,
            ".min" : 0.0,
            ".scale" : [ 0.0, "0", 1.0, "20" ],
            ".type" : "float"
         }
      ],
      ".kind" : "array",
      ".size" : 4
   },
   "Same" : {
      ".kind" : "array",
      ".prototype" : {
         ".access" : "rw",
         ".class" : "",
         ".default" : 2,
         ".enabled" : "true",
         ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
         ".kind" : "param",
         ".max" : 20,
         ".min" : 0,
         ".type" : "enum"
      },
      ".size" : 2
   },
   "Unlike" : {
      ".items" : [
         {
            ".class" : "velmor.test.Box",
            ".kind" : "obj",
            "Level" : {
               ".access" : "rw",
               ".class" : "",
               ".default" : 2,
               ".enabled" : "true",
               ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
               ".kind" : "param",
               ".max" : 20,
               ".min" : 0,
               ".type" : "enum"
            }
         },
         {
            ".class" : "velmor.test.Box",
            ".kind" : "obj",
            "Level" : {
               ".access" : "rw",
               ".class" : "",
               ".default" : 2,
               ".enabled" : "true",
               ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
               ".kind" : "param",
               ".max" : 20,
               ".min" : 0,
               ".type" : "enum"
            }
         },
         {
            ".class" : "velmor.test.Box",
            ".kind" : "obj",
            ".odd" : true,
            "Level" : {
               ".access" : "rw",
               ".class" : "",
               ".default" : 2,
               ".enabled" : "true",
               ".enums" : [ "Off", "On", "Auto \"quoted\"" ],
               ".kind" : "param",
               ".max" : 20,
               ".min" : 0,
               ".type" : "enum"
            }
         }
      ],
      ".kind" : "array",
      ".size" : 3
   },
   "reset" : {
      ".arguments" : {
         "level" : {
            ".ordinal" : 0,
            ".type" : "string"
         }
      },
      ".kind" : "command"
   },
   "safemode" : {
      ".arguments" : {
         "mode" : {
            ".ordinal" : 0,
            ".type" : "string"
         }
      },
      ".kind" : "command"
   }
}
)golden";

// Single-line form in which the leading dot of a key becomes an underscore, so .class reads
// _class, also inside metadata, where .label reads _label. A dot further inside a key stays, as in
// XModel.ScaleMarks, and so do dots in values such as velmor.test.Box. The members keep the order
// of the dotted form: _class still comes before Alike, although an underscore sorts after capital
// letters in ASCII. Sorting by the underscore names would therefore give a different text and fail
// an exact comparison.
inline constexpr const char* kGoldenCompactUse = R"golden({"_class":"velmor.test.Box","_kind":"obj","Alike":{"_kind":"array","_prototype":{"_class":"velmor.test.Box","_kind":"obj","Gain":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0.0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"float"}},"_size":3},"Kinds":{"_class":"velmor.test.Box","_kind":"obj","_label":"All kinds","_metadata":{"note":"{\"a\":1}"},"enums0":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums1":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums10":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums11":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums12":{"_access":"rw","_class":"","_default":true,"_enabled":"true","_enums":["Off","On"],"_kind":"param","_max":true,"_min":false,"_type":"enum"},"enums13":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_type":"enum"},"enums14":{"_access":"rw","_class":"","_default":null,"_enabled":"true","_kind":"param","_type":"enum"},"enums2":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums3":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums4":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums5":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"enums6":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20.0,"_min":0.0,"_type":"enum"},"enums7":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20.0,"_min":0.0,"_type":"enum"},"enums8":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_type":"enum"},"enums9":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_type":"enum"},"marked0":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked1":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked10":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked11":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked12":{"_access":"rw","_class":"","_default":true,"_enabled":"true","_kind":"param","_max":true,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":false,"_name":"Shown","_scale":[0.0,"0",1.0,"5",1.0,"10 ",1.0,"20"],"_type":"boolean"},"marked13":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_name":"Shown","_type":"dstring"},"marked14":{"_access":"rw","_class":"","_default":null,"_enabled":"true","_kind":"param","_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_name":"Shown","_type":"null"},"marked2":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked3":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked4":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked5":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"integer"},"marked6":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0.0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"float"},"marked7":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_min":0.0,"_name":"Shown","_scale":[0.0,"0",0.25,"5",0.5,"10 ",1.0,"20"],"_type":"float"},"marked8":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_name":"Shown","_type":"block"},"marked9":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_metadata":{"_label":"[not json]","XModel.ScaleMarks":"0, 5,10 ,20","colour":"3"},"_name":"Shown","_type":"string"},"plain0":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain1":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain10":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain11":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain12":{"_access":"rw","_class":"","_default":true,"_enabled":"true","_kind":"param","_max":true,"_min":false,"_scale":[0.0,"false",1.0,"true"],"_type":"boolean"},"plain13":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_type":"dstring"},"plain14":{"_access":"rw","_class":"","_default":null,"_enabled":"true","_kind":"param","_type":"null"},"plain2":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain3":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain4":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain5":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"plain6":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},"plain7":{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},"plain8":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_type":"block"},"plain9":{"_access":"rw","_class":"","_default":"","_enabled":"true","_kind":"param","_type":"string"},"sensor0":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor1":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor10":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor11":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor12":{"_access":"ro","_class":"","_default":true,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":true,"_min":false,"_scale":[0.0,"false",1.0,"true"],"_type":"boolean"},"sensor13":{"_access":"ro","_class":"","_default":"","_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_type":"dstring"},"sensor14":{"_access":"ro","_class":"","_default":null,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_type":"null"},"sensor2":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor3":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor4":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor5":{"_access":"ro","_class":"","_default":2,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20,"_min":0,"_scale":[0.0,"0",1.0,"20"],"_type":"integer"},"sensor6":{"_access":"ro","_class":"","_default":2.0,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},"sensor7":{"_access":"ro","_class":"","_default":2.0,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},"sensor8":{"_access":"ro","_class":"","_default":"","_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_type":"block"},"sensor9":{"_access":"ro","_class":"","_default":"","_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_type":"string"}},"Level":{"_access":"rw","_class":"velmor.common.float","_default":1.0,"_enabled":"true","_kind":"param","_max":10.0,"_min":0.0,"_scale":[0.0,"0",1.0,"10"],"_type":"float"},"Mixer":{"_class":"velmor.test.Box","_kind":"obj","Bus":{"_class":"velmor.test.Box","_kind":"obj"},"Gain":{"_access":"rw","_class":"velmor.common.float","_default":1.0,"_enabled":"true","_kind":"param","_max":10.0,"_min":0.0,"_scale":[0.0,"0",1.0,"10"],"_type":"float"},"Trim":{"_access":"rw","_class":"velmor.common.float","_default":1.0,"_enabled":"true","_kind":"param","_max":10.0,"_min":0.0,"_scale":[0.0,"0",1.0,"10"],"_type":"float"}},"Row":{"_items":[{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},{"_access":"rw","_class":"","_default":2.0,"_enabled":"true","_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"},{"_access":"ro","_class":"","_default":2.0,"_enabled":"true","_flags":["lock","uni","poll","met"],"_kind":"param","_max":20.0,"_min":0.0,"_scale":[0.0,"0",1.0,"20"],"_type":"float"}],"_kind":"array","_size":4},"Same":{"_kind":"array","_prototype":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"},"_size":2},"Unlike":{"_items":[{"_class":"velmor.test.Box","_kind":"obj","Level":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"}},{"_class":"velmor.test.Box","_kind":"obj","Level":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"}},{"_class":"velmor.test.Box","_kind":"obj","_odd":true,"Level":{"_access":"rw","_class":"","_default":2,"_enabled":"true","_enums":["Off","On","Auto \"quoted\""],"_kind":"param","_max":20,"_min":0,"_type":"enum"}}],"_kind":"array","_size":3},"reset":{"_arguments":{"level":{"_ordinal":0,"_type":"string"}},"_kind":"command"},"safemode":{"_arguments":{"mode":{"_ordinal":0,"_type":"string"}},"_kind":"command"}}
)golden";

// Indented form with underscore keys, and its colons are not uniform: a renamed key is followed
// directly by the colon, as in "_kind": "obj", while an ordinary name keeps the space before it,
// as in "Alike" : {. Both styles can meet in one object, for instance in metadata, where _label
// has no space and colour has one. Evening out the spacing here would change the expected text.
// Apart from the key prefix and that space, the lines match kGoldenStyled one for one, with the
// same indentation and order. As with the other constants, the type is a plain pointer, so ==
// between two of them compares addresses, not characters.
inline constexpr const char* kGoldenStyledUse = R"golden({
   "_class": "velmor.test.Box",
   "_kind": "obj",
   "Alike" : {
      "_kind": "array",
      "_prototype": {
         "_class": "velmor.test.Box",
         "_kind": "obj",
         "Gain" : {
            "_access": "rw",
            "_class": "",
            "_default": 2.0,
            "_enabled": "true",
            "_kind": "param",
            "_max": 20.0,
            "_metadata": {
               "_label": "[not json]",
               "XModel.ScaleMarks" : "0, 5,10 ,20",
               "colour" : "3"
            },
            "_min": 0.0,
            "_name": "Shown",
            "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
            "_type": "float"
         }
      },
      "_size": 3
   },
   "Kinds" : {
      "_class": "velmor.test.Box",
      "_kind": "obj",
      "_label": "All kinds",
      "_metadata": {
         "note" : "{\"a\":1}"
      },
      "enums0" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums1" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums10" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums11" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums12" : {
         "_access": "rw",
         "_class": "",
         "_default": true,
         "_enabled": "true",
         "_enums": [ "Off", "On" ],
         "_kind": "param",
         "_max": true,
         "_min": false,
         "_type": "enum"
      },
      "enums13" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_type": "enum"
      },
      "enums14" : {
         "_access": "rw",
         "_class": "",
         "_default": null,
         "_enabled": "true",
         "_kind": "param",
         "_type": "enum"
      },
      "enums2" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums3" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums4" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums5" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "enums6" : {
         "_access": "rw",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20.0,
         "_min": 0.0,
         "_type": "enum"
      },
      "enums7" : {
         "_access": "rw",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20.0,
         "_min": 0.0,
         "_type": "enum"
      },
      "enums8" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_type": "enum"
      },
      "enums9" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_type": "enum"
      },
      "marked0" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked1" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked10" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked11" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked12" : {
         "_access": "rw",
         "_class": "",
         "_default": true,
         "_enabled": "true",
         "_kind": "param",
         "_max": true,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": false,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 1.0, "5", 1.0, "10 ", 1.0, "20" ],
         "_type": "boolean"
      },
      "marked13" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_name": "Shown",
         "_type": "dstring"
      },
      "marked14" : {
         "_access": "rw",
         "_class": "",
         "_default": null,
         "_enabled": "true",
         "_kind": "param",
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_name": "Shown",
         "_type": "null"
      },
      "marked2" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked3" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked4" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked5" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "integer"
      },
      "marked6" : {
         "_access": "rw",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20.0,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0.0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "float"
      },
      "marked7" : {
         "_access": "rw",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20.0,
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_min": 0.0,
         "_name": "Shown",
         "_scale": [ 0.0, "0", 0.25, "5", 0.5, "10 ", 1.0, "20" ],
         "_type": "float"
      },
      "marked8" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_name": "Shown",
         "_type": "block"
      },
      "marked9" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_metadata": {
            "_label": "[not json]",
            "XModel.ScaleMarks" : "0, 5,10 ,20",
            "colour" : "3"
         },
         "_name": "Shown",
         "_type": "string"
      },
      "plain0" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain1" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain10" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain11" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain12" : {
         "_access": "rw",
         "_class": "",
         "_default": true,
         "_enabled": "true",
         "_kind": "param",
         "_max": true,
         "_min": false,
         "_scale": [ 0.0, "false", 1.0, "true" ],
         "_type": "boolean"
      },
      "plain13" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_type": "dstring"
      },
      "plain14" : {
         "_access": "rw",
         "_class": "",
         "_default": null,
         "_enabled": "true",
         "_kind": "param",
         "_type": "null"
      },
      "plain2" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain3" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain4" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain5" : {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "plain6" : {
         "_access": "rw",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20.0,
         "_min": 0.0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "float"
      },
      "plain7" : {
         "_access": "rw",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_kind": "param",
         "_max": 20.0,
         "_min": 0.0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "float"
      },
      "plain8" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_type": "block"
      },
      "plain9" : {
         "_access": "rw",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_kind": "param",
         "_type": "string"
      },
      "sensor0" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor1" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor10" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor11" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor12" : {
         "_access": "ro",
         "_class": "",
         "_default": true,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": true,
         "_min": false,
         "_scale": [ 0.0, "false", 1.0, "true" ],
         "_type": "boolean"
      },
      "sensor13" : {
         "_access": "ro",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_type": "dstring"
      },
      "sensor14" : {
         "_access": "ro",
         "_class": "",
         "_default": null,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_type": "null"
      },
      "sensor2" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor3" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor4" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor5" : {
         "_access": "ro",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "integer"
      },
      "sensor6" : {
         "_access": "ro",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20.0,
         "_min": 0.0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "float"
      },
      "sensor7" : {
         "_access": "ro",
         "_class": "",
         "_default": 2.0,
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_max": 20.0,
         "_min": 0.0,
         "_scale": [ 0.0, "0", 1.0, "20" ],
         "_type": "float"
      },
      "sensor8" : {
         "_access": "ro",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_type": "block"
      },
      "sensor9" : {
         "_access": "ro",
         "_class": "",
         "_default": "",
         "_enabled": "true",
         "_flags": [ "lock", "uni", "poll", "met" ],
         "_kind": "param",
         "_type": "string"
      }
   },
   "Level" : {
      "_access": "rw",
      "_class": "velmor.common.float",
      "_default": 1.0,
      "_enabled": "true",
      "_kind": "param",
      "_max": 10.0,
      "_min": 0.0,
      "_scale": [ 0.0, "0", 1.0, "10" ],
      "_type": "float"
   },
   "Mixer" : {
      "_class": "velmor.test.Box",
      "_kind": "obj",
      "Bus" : {
         "_class": "velmor.test.Box",
         "_kind": "obj"
      },
      "Gain" : {
         "_access": "rw",
         "_class": "velmor.common.float",
         "_default": 1.0,
         "_enabled": "true",
         "_kind": "param",
         "_max": 10.0,
         "_min": 0.0,
         "_scale": [ 0.0, "0", 1.0, "10" ],
         "_type": "float"
      },
      "Trim" : {
         "_access": "rw",
         "_class": "velmor.common.float",
         "_default": 1.0,
         "_enabled": "true",
         "_kind": "param",
         "_max": 10.0,
         "_min": 0.0,
         "_scale": [ 0.0, "0", 1.0, "10" ],
         "_type": "float"
      }
   },
   "Row" : {
      "_items": [
         {
            "_access": "rw",
            "_class": "",
            "_default": 2.0,
            "_enabled": "true",
            "_kind": "param",
            "_max": 20.0,
            "_min": 0.0,
            "_scale": [ 0.0, "0", 1.0, "20" ],
            "_type": "float"
         },
         {
            "_access": "rw",
            "_class": "",
            "_default": 2.0,
            "_enabled": "true",
            "_kind": "param",
            "_max": 20.0,
            "_min": 0.0,
            "_scale": [ 0.0, "0", 1.0, "20" ],
            "_type": "float"
         },
         {
            "_access": "rw",
            "_class": "",
            "_default": 2.0,
            "_enabled": "true",
            "_kind": "param",
            "_max": 20.0,
            "_min": 0.0,
            "_scale": [ 0.0, "0", 1.0, "20" ],
            "_type": "float"
         },
         {
            "_access": "ro",
            "_class": "",
            "_default": 2.0,
            "_enabled": "true",
            "_flags": [ "lock", "uni", "poll", "met" ],
            "_kind": "param",
            "_max": 20.0,
            "_min": 0.0,
            "_scale": [ 0.0, "0", 1.0, "20" ],
            "_type": "float"
         }
      ],
      "_kind": "array",
      "_size": 4
   },
   "Same" : {
      "_kind": "array",
      "_prototype": {
         "_access": "rw",
         "_class": "",
         "_default": 2,
         "_enabled": "true",
         "_enums": [ "Off", "On", "Auto \"quoted\"" ],
         "_kind": "param",
         "_max": 20,
         "_min": 0,
         "_type": "enum"
      },
      "_size": 2
   },
   "Unlike" : {
      "_items": [
         {
            "_class": "velmor.test.Box",
            "_kind": "obj",
            "Level" : {
               "_access": "rw",
               "_class": "",
               "_default": 2,
               "_enabled": "true",
               "_enums": [ "Off", "On", "Auto \"quoted\"" ],
               "_kind": "param",
               "_max": 20,
               "_min": 0,
               "_type": "enum"
            }
         },
         {
            "_class": "velmor.test.Box",
            "_kind": "obj",
            "Level" : {
               "_access": "rw",
               "_class": "",
               "_default": 2,
               "_enabled": "true",
               "_enums": [ "Off", "On", "Auto \"quoted\"" ],
               "_kind": "param",
               "_max": 20,
               "_min": 0,
               "_type": "enum"
            }
         },
         {
            "_class": "velmor.test.Box",
            "_kind": "obj",
            "_odd": true,
            "Level" : {
               "_access": "rw",
               "_class": "",
               "_default": 2,
               "_enabled": "true",
               "_enums": [ "Off", "On", "Auto \"quoted\"" ],
               "_kind": "param",
               "_max": 20,
               "_min": 0,
               "_type": "enum"
            }
         }
      ],
      "_kind": "array",
      "_size": 3
   },
   "reset" : {
      "_arguments": {
         "level" : {
            "_ordinal": 0,
            "_type": "string"
         }
      },
      "_kind": "command"
   },
   "safemode" : {
      "_arguments": {
         "mode" : {
            "_ordinal": 0,
            "_type": "string"
         }
      },
      "_kind": "command"
   }
}
)golden";

} // namespace XModel::testsupport
