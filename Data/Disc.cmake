# The demo disc: build/<preset>/disc, made from the text sources in Data/ by the content tools.
set(QM_DISC_DIR ${CMAKE_BINARY_DIR}/disc)
set(QM_DISC_OUTPUTS)
add_custom_target(disc ALL DEPENDS ${QM_DISC_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}
  COMMENT "Demo disc in ${QM_DISC_DIR}")
# The content tools are part of the disc build, so tests may run them.
add_dependencies(disc bxml)

# qm_bxml(<source> <output> [COMPRESS <level>]): converts a text XML source (relative to the source
# tree, see `bxml` for its typed form) into the binary XML file <output> of the disc (relative to the
# disc directory); level 1 to 4 compresses the body.
function(qm_bxml source output)
  cmake_parse_arguments(ARG "" "COMPRESS" "" ${ARGN})
  if(IS_ABSOLUTE ${source})
    set(input ${source})
  else()
    set(input ${CMAKE_SOURCE_DIR}/${source})
  endif()
  set(out ${QM_DISC_DIR}/${output})
  get_filename_component(out_dir ${out} DIRECTORY)
  set(level_args)
  if(ARG_COMPRESS)
    set(level_args -z ${ARG_COMPRESS})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND bxml ${level_args} ${input} ${out}
    DEPENDS bxml ${input}
    COMMENT "bxml ${source} -> disc/${output}"
    VERBATIM)
  target_sources(disc PRIVATE ${out})
endfunction()
add_dependencies(disc dbpack)

# The work directory of a manifest's generated asset files: qm_database's -s directory for it.
function(qm_work_dir manifest out_var)
  get_filename_component(manifest_dir ${manifest} DIRECTORY)
  set(${out_var} ${CMAKE_BINARY_DIR}/data/${manifest_dir} PARENT_SCOPE)
endfunction()

# qm_database(<manifest> <output> [XML <source>...] [FILES <file>...]): packs the database <output> of
# the disc (relative to the disc directory) from its manifest (relative to the source tree, see
# `dbpack`). Each text XML source is first turned into <name>.bxml beside the build's copy of the
# manifest, where the manifest finds it; FILES are asset files that other commands make there; other
# asset files are taken from the manifest's own directory.
function(qm_database manifest output)
  cmake_parse_arguments(ARG "" "" "XML;FILES" ${ARGN})
  set(input ${CMAKE_SOURCE_DIR}/${manifest})
  qm_work_dir(${manifest} work_dir)
  set(depends dbpack ${input} ${ARG_FILES})
  foreach(source ${ARG_XML})
    get_filename_component(name ${source} NAME_WE)
    set(bxml_out ${work_dir}/${name}.bxml)
    add_custom_command(OUTPUT ${bxml_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
      COMMAND bxml ${CMAKE_SOURCE_DIR}/${source} ${bxml_out}
      DEPENDS bxml ${CMAKE_SOURCE_DIR}/${source}
      COMMENT "bxml ${source}"
      VERBATIM)
    list(APPEND depends ${bxml_out})
  endforeach()
  set(out ${QM_DISC_DIR}/${output})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND dbpack -s ${work_dir} ${input} ${out}
    DEPENDS ${depends}
    COMMENT "dbpack ${manifest} -> disc/${output}"
    VERBATIM)
  target_sources(disc PRIVATE ${out})
endfunction()

add_dependencies(disc assetconv)

# qm_font(<manifest> <name> <material description>): the bitmap font <name> drawn from the ROM font's
# TrueType face, as its sheet texture, font document and material in the manifest's work directory.
function(qm_font manifest name material)
  qm_work_dir(${manifest} work_dir)
  set(description ${CMAKE_SOURCE_DIR}/${material})
  add_custom_command(OUTPUT ${work_dir}/${name}.texture ${work_dir}/${name}.font
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv font ${work_dir}/${name}.texture ${work_dir}/${name}.font
    DEPENDS assetconv
    COMMENT "assetconv font -> ${name}.texture ${name}.font"
    VERBATIM)
  add_custom_command(OUTPUT ${work_dir}/${name}.material
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv material ${description} ${work_dir}/${name}.material
    DEPENDS assetconv ${description}
    COMMENT "assetconv material ${material}"
    VERBATIM)
endfunction()

# qm_physics(<manifest> <name>): the physics packfile <name>.physics, in the manifest's work directory,
# from its text description Data/Database/<name>.physics.xml (see `assetconv physics -h`).
function(qm_physics manifest name)
  qm_work_dir(${manifest} work_dir)
  set(description ${CMAKE_SOURCE_DIR}/Data/Database/${name}.physics.xml)
  add_custom_command(OUTPUT ${work_dir}/${name}.physics
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv physics ${description} ${work_dir}/${name}.physics
    DEPENDS assetconv ${description}
    COMMENT "assetconv physics ${name}.physics.xml"
    VERBATIM)
endfunction()

# qm_clip(<manifest> <name> <input> <clip> [<scale>]): the skeletal clip <clip> of a skinned 3D file
# <input> (under Debian's assimp test models) as the anim file <name>.anim in the manifest's work
# directory, appended to QM_MODEL_FILES; a scale matches a model converted with the same one.
function(qm_clip manifest name source clip)
  qm_work_dir(${manifest} work_dir)
  set(scale 1)
  if(ARGC GREATER 4)
    set(scale ${ARGV4})
  endif()
  add_custom_command(OUTPUT ${work_dir}/${name}.anim
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv anim -c ${clip} -s ${scale} ${QM_MODEL_DIR}/${source} ${work_dir}/${name}.anim
    DEPENDS assetconv ${QM_MODEL_DIR}/${source}
    COMMENT "assetconv anim ${clip} -> ${name}.anim"
    VERBATIM)
  set(QM_MODEL_FILES ${QM_MODEL_FILES} ${work_dir}/${name}.anim PARENT_SCOPE)
endfunction()

# qm_material(<manifest> <name> <description>): the material <name> in the manifest's work directory.
function(qm_material manifest name description)
  qm_work_dir(${manifest} work_dir)
  add_custom_command(OUTPUT ${work_dir}/${name}.material
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv material ${CMAKE_SOURCE_DIR}/${description} ${work_dir}/${name}.material
    DEPENDS assetconv ${CMAKE_SOURCE_DIR}/${description}
    COMMENT "assetconv material ${description}"
    VERBATIM)
endfunction()

# qm_falloff(<manifest> <name> radial|depth): a falloff picture of the shadow passes as texture <name>.
function(qm_falloff manifest name kind)
  qm_work_dir(${manifest} work_dir)
  add_custom_command(OUTPUT ${work_dir}/${name}.texture
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv falloff ${kind} ${work_dir}/${name}.texture
    DEPENDS assetconv
    COMMENT "assetconv falloff ${kind} -> ${name}.texture"
    VERBATIM)
endfunction()

# qm_model(<manifest> <name> <input> <scale> <surfaces> [TEXTURED <surface>...]): the 3D file <input>
# (under Debian's assimp test models) as the model <name> with its materials <name>_<i> and, for the
# TEXTURED surfaces, their textures, scaled to centimetres; the file names go to QM_MODEL_FILES.
set(QM_MODEL_DIR /usr/share/assimp/models)
set(QM_MODEL_FILES)
function(qm_model manifest name input scale surfaces)
  cmake_parse_arguments(ARG "" "" "TEXTURED" ${ARGN})
  qm_work_dir(${manifest} work_dir)
  set(outputs ${work_dir}/${name}.model)
  math(EXPR last "${surfaces} - 1")
  foreach(i RANGE ${last})
    list(APPEND outputs ${work_dir}/${name}_${i}.material)
  endforeach()
  foreach(i ${ARG_TEXTURED})
    list(APPEND outputs ${work_dir}/${name}_${i}.texture)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv model -s ${scale} ${QM_MODEL_DIR}/${input} ${work_dir} ${name}
    DEPENDS assetconv ${QM_MODEL_DIR}/${input}
    COMMENT "assetconv model ${input} -> ${name}"
    VERBATIM)
  set(QM_MODEL_FILES ${QM_MODEL_FILES} ${outputs} PARENT_SCOPE)
endfunction()

# qm_script(<manifest> <source>): the Lua source NAME.lua as the script asset file NAME.script in the
# manifest's work directory.
function(qm_script manifest source)
  qm_work_dir(${manifest} work_dir)
  get_filename_component(name ${source} NAME_WE)
  add_custom_command(OUTPUT ${work_dir}/${name}.script
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv script ${CMAKE_SOURCE_DIR}/${source} ${work_dir}/${name}.script
    DEPENDS assetconv ${CMAKE_SOURCE_DIR}/${source}
    COMMENT "assetconv script ${source}"
    VERBATIM)
endfunction()

qm_font(Data/Database/Engine.manifest DebugFont Data/Database/DebugFont.material.txt)
qm_script(Data/Database/Engine.manifest Data/Database/DemoWait.lua)
qm_script(Data/Database/Engine.manifest Data/Database/DemoPatrol.lua)
qm_work_dir(Data/Database/Engine.manifest QM_ENGINE_WORK_DIR)
foreach(physics DemoDoor DemoRagdoll DemoStatue DemoFloor DemoCrate DemoLookout)
  qm_physics(Data/Database/Engine.manifest ${physics})
  list(APPEND QM_DEMO_PHYSICS ${QM_ENGINE_WORK_DIR}/${physics}.physics)
endforeach()

# The assets the engine itself asks for by name: the fallback materials of models and the shadow
# passes' materials and falloff pictures.
qm_material(Data/Database/Engine.manifest default Data/Database/default.material.txt)
qm_material(Data/Database/Engine.manifest pink Data/Database/pink.material.txt)
qm_material(Data/Database/Engine.manifest ShadowCaster Data/Database/ShadowCaster.material.txt)
qm_material(Data/Database/Engine.manifest ShadowReceiver Data/Database/ShadowReceiver.material.txt)
qm_material(Data/Database/Engine.manifest DebugGraphics Data/Database/DebugGraphics.material.txt)
qm_falloff(Data/Database/Engine.manifest Falloff2x2 depth)
qm_falloff(Data/Database/Engine.manifest RadialFalloff radial)
set(QM_ENGINE_ASSET_FILES
  ${QM_ENGINE_WORK_DIR}/DebugFont.texture ${QM_ENGINE_WORK_DIR}/DebugFont.font ${QM_ENGINE_WORK_DIR}/DebugFont.material
  ${QM_ENGINE_WORK_DIR}/default.material ${QM_ENGINE_WORK_DIR}/pink.material
  ${QM_ENGINE_WORK_DIR}/ShadowCaster.material ${QM_ENGINE_WORK_DIR}/ShadowReceiver.material
  ${QM_ENGINE_WORK_DIR}/DebugGraphics.material
  ${QM_ENGINE_WORK_DIR}/Falloff2x2.texture ${QM_ENGINE_WORK_DIR}/RadialFalloff.texture)
# The demo level's models: real files that nobody here made, from Debian's assimp test models.
qm_model(Data/Database/Engine.manifest MilkTruck glTF/CesiumMilkTruck/CesiumMilkTruck.gltf 100 4 TEXTURED 0 1)
qm_model(Data/Database/Engine.manifest TexturedBox glTF2/BoxTextured-glTF/BoxTextured.gltf 100 1 TEXTURED 0)
# The rock face the player climbs, seen by the climb camera: the same box, three metres a side.
qm_model(Data/Database/Engine.manifest ClimbRock glTF2/BoxTextured-glTF/BoxTextured.gltf 300 1 TEXTURED 0)
qm_model(Data/Database/Engine.manifest Duck Collada/duck_triangulate.dae 100 1 TEXTURED 0)
qm_model(Data/Database/Engine.manifest SimpleSkin glTF2/simple_skin/simple_skin.gltf 60 1)
# The level's figure, boulders and ground slab, and the lit materials they are drawn with.
qm_model(Data/Database/Engine.manifest Figure OBJ/WusonOBJ.obj 1 1)
qm_model(Data/Database/Engine.manifest Boulder STL/sphereWithHole.stl 1 1)
qm_model(Data/Database/Engine.manifest Slab glTF2/BoxTexcoords-glTF/boxTexcoords.gltf 1 1 TEXTURED 0)
# The level's creature: a skinned model of 37 bones and its three clips.
qm_model(Data/Database/Engine.manifest Wuson X/Testwuson.X 1 1)
foreach(clip Wuson_Run Wuson_Walk Wuson_Bind)
  qm_clip(Data/Database/Engine.manifest ${clip} X/Testwuson.X ${clip})
endforeach()
# The player's character: the same creature at a walking size, its run clip, tree, state machine and
# scripts (command interpreter, locomotion, falling, object script).
qm_model(Data/Database/Engine.manifest Hero X/Testwuson.X 15 1)
qm_clip(Data/Database/Engine.manifest Hero_Run X/Testwuson.X Wuson_Run 15)
set(QM_HERO_SCRIPTS HeroObject HeroCommands HeroLocomotion HeroFall SparrerObject SparrerCommands SparrerStand)
set(QM_HERO_FILES)
foreach(script ${QM_HERO_SCRIPTS})
  qm_script(Data/Database/Engine.manifest Data/Database/${script}.lua)
  list(APPEND QM_HERO_FILES ${QM_ENGINE_WORK_DIR}/${script}.script)
endforeach()
set(QM_HERO_XML Data/Database/HeroRun.xml Data/Database/HeroMachine.xml Data/Database/LookoutRun.xml
    Data/Database/SparrerMachine.xml)
# The burrow's scorpion: the spider test model at a scorpion's size, its state machine and scripts.
qm_model(Data/Database/Engine.manifest Scorpion OBJ/spider.obj 0.3 4)
foreach(script ScorpionObject ScorpionCommands ScorpionPatrol ScorpionEngage ScorpionDefeated)
  qm_script(Data/Database/Engine.manifest Data/Database/${script}.lua)
  list(APPEND QM_HERO_FILES ${QM_ENGINE_WORK_DIR}/${script}.script)
endforeach()
list(APPEND QM_HERO_XML Data/Database/ScorpionMachine.xml)
# The burrow's horned lizard, on the scorpion's model.
foreach(script LizardObject LizardCommands LizardGuard)
  qm_script(Data/Database/Engine.manifest Data/Database/${script}.lua)
  list(APPEND QM_HERO_FILES ${QM_ENGINE_WORK_DIR}/${script}.script)
endforeach()
list(APPEND QM_HERO_XML Data/Database/LizardMachine.xml)
# The burrow's black widow, on the scorpion's spider model, and the web traps it lays, asked for by
# name: a small skinned test model and its one clip, its tree, a pad to stand on and the silk.
foreach(script WidowObject WidowCommands WidowLay)
  qm_script(Data/Database/Engine.manifest Data/Database/${script}.lua)
  list(APPEND QM_HERO_FILES ${QM_ENGINE_WORK_DIR}/${script}.script)
endforeach()
list(APPEND QM_HERO_XML Data/Database/WidowMachine.xml Data/Database/WEB_WebTrap.xml)
qm_model(Data/Database/Engine.manifest WEB_WebTrap glTF2/simple_skin/simple_skin.gltf 40 1)
add_custom_command(OUTPUT ${QM_ENGINE_WORK_DIR}/WEB_WebTrap.anim
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_ENGINE_WORK_DIR}
  COMMAND assetconv anim -s 40 ${QM_MODEL_DIR}/glTF2/simple_skin/simple_skin.gltf ${QM_ENGINE_WORK_DIR}/WEB_WebTrap.anim
  DEPENDS assetconv ${QM_MODEL_DIR}/glTF2/simple_skin/simple_skin.gltf
  COMMENT "assetconv anim -> WEB_WebTrap.anim"
  VERBATIM)
list(APPEND QM_MODEL_FILES ${QM_ENGINE_WORK_DIR}/WEB_WebTrap.anim)
qm_physics(Data/Database/Engine.manifest WEB_WebTrap_COL)
list(APPEND QM_DEMO_PHYSICS ${QM_ENGINE_WORK_DIR}/WEB_WebTrap_COL.physics)
qm_material(Data/Database/Engine.manifest SH_Webshot Data/Database/SH_Webshot.material.txt)
list(APPEND QM_HERO_FILES ${QM_ENGINE_WORK_DIR}/SH_Webshot.material)
foreach(material DemoFigure DemoBoulder DemoGround)
  qm_material(Data/Database/Engine.manifest ${material} Data/Database/${material}.material.txt)
  list(APPEND QM_DEMO_MATERIALS ${QM_ENGINE_WORK_DIR}/${material}.material)
endforeach()
# qm_wave(<manifest> <name> <description>): the wave asset <name>.wav synthesised from its text
# description into the manifest's work directory.
function(qm_wave manifest name description)
  qm_work_dir(${manifest} work_dir)
  add_custom_command(OUTPUT ${work_dir}/${name}.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv wave ${CMAKE_SOURCE_DIR}/${description} ${work_dir}/${name}.wav
    DEPENDS assetconv ${CMAKE_SOURCE_DIR}/${description}
    COMMENT "assetconv wave ${description}"
    VERBATIM)
endfunction()
qm_wave(Data/Database/Engine.manifest Ambience Data/Sounds/Ambience.wave.txt)
qm_wave(Data/Database/Engine.manifest Chime Data/Sounds/Chime.wave.txt)
# qm_designer(<manifest> <name> <description>): the sound event project <name>.designer written from
# its text description into the manifest's work directory.
function(qm_designer manifest name description)
  qm_work_dir(${manifest} work_dir)
  add_custom_command(OUTPUT ${work_dir}/${name}.designer
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv designer ${CMAKE_SOURCE_DIR}/${description} ${work_dir}/${name}.designer
    DEPENDS assetconv ${CMAKE_SOURCE_DIR}/${description}
    COMMENT "assetconv designer ${description}"
    VERBATIM)
endfunction()
qm_designer(Data/Database/Engine.manifest DemoSounds Data/Sounds/DemoSounds.designer.txt)
# qm_swf(<manifest> <name>): the Flash movie Data/UI/<name>.movie written by swfmake as the "swf"
# asset record <name>.swf in the manifest's work directory.
function(qm_swf manifest name)
  qm_work_dir(${manifest} work_dir)
  add_custom_command(OUTPUT ${work_dir}/${name}.swf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND swfmake -n ${name}.swf ${CMAKE_SOURCE_DIR}/Data/UI/${name}.movie ${work_dir}/${name}.swf
    DEPENDS swfmake ${CMAKE_SOURCE_DIR}/Data/UI/${name}.movie
    COMMENT "swfmake Data/UI/${name}.movie"
    VERBATIM)
endfunction()
add_dependencies(disc swfmake)
qm_swf(Data/Database/Engine.manifest HUD)
qm_swf(Data/Database/Engine.manifest PauseMenu)
qm_swf(Data/Database/Engine.manifest TRCPopup)
# qm_effect(<manifest> <name>): the effect asset <name>.effect, in the manifest's work directory,
# from its text description Data/Database/<name>.effect.txt (see `assetconv effect`).
function(qm_effect manifest name)
  qm_work_dir(${manifest} work_dir)
  set(description ${CMAKE_SOURCE_DIR}/Data/Database/${name}.effect.txt)
  add_custom_command(OUTPUT ${work_dir}/${name}.effect
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work_dir}
    COMMAND assetconv effect ${description} ${work_dir}/${name}.effect
    DEPENDS assetconv ${description}
    COMMENT "assetconv effect ${name}.effect.txt"
    VERBATIM)
endfunction()
# The demo's particle effects, their two materials and the sprite they draw.
foreach(effect CheckpointGlow CrateDust BurrowPebbles FootDust)
  qm_effect(Data/Database/Engine.manifest ${effect})
  list(APPEND QM_DEMO_EFFECTS ${QM_ENGINE_WORK_DIR}/${effect}.effect)
endforeach()
# The mite swarm's cloud of specks.
qm_effect(Data/Database/Engine.manifest MiteSwarm)
list(APPEND QM_DEMO_EFFECTS ${QM_ENGINE_WORK_DIR}/MiteSwarm.effect)
foreach(material ParticleGlow ParticleDust)
  qm_material(Data/Database/Engine.manifest ${material} Data/Database/${material}.material.txt)
  list(APPEND QM_DEMO_EFFECTS ${QM_ENGINE_WORK_DIR}/${material}.material)
endforeach()
qm_falloff(Data/Database/Engine.manifest ParticleSprite sprite)
# The HUD badge's material (the image entity on the HUD).
qm_material(Data/Database/Engine.manifest HUDBadge Data/Database/HUDBadge.material.txt)
list(APPEND QM_DEMO_EFFECTS ${QM_ENGINE_WORK_DIR}/HUDBadge.material)
list(APPEND QM_DEMO_EFFECTS ${QM_ENGINE_WORK_DIR}/ParticleSprite.texture)
qm_database(Data/Database/Engine.manifest Database/Engine.wii.database XML Data/Database/EngineInfo.xml Data/Database/DemoLevel.xml
  Data/Database/DemoMachine.xml Data/Database/MeadowScene.xml Data/Database/BurrowScene.xml
  Data/Database/WusonRun.xml ${QM_HERO_XML}
  FILES ${QM_ENGINE_ASSET_FILES} ${QM_HERO_FILES} ${QM_MODEL_FILES} ${QM_DEMO_MATERIALS} ${QM_DEMO_PHYSICS}
        ${QM_ENGINE_WORK_DIR}/DemoWait.script ${QM_ENGINE_WORK_DIR}/DemoPatrol.script
        ${QM_ENGINE_WORK_DIR}/Ambience.wav ${QM_ENGINE_WORK_DIR}/Chime.wav
        ${QM_ENGINE_WORK_DIR}/DemoSounds.designer ${QM_DEMO_EFFECTS}
        ${QM_ENGINE_WORK_DIR}/HUD.swf ${QM_ENGINE_WORK_DIR}/PauseMenu.swf ${QM_ENGINE_WORK_DIR}/TRCPopup.swf)

# The game's own scenes: the startup screens, the front end (its menu over a video, driven by its
# video script) and the interface database with the font movie and the loading icons; and the first
# chapter's level database, made from the demo level's packages of Engine.manifest behind the
# chapter's own lines of Chapter1.manifest.
foreach(movie FrontEndMenu fonts_en fonts_enext Legal_LoadingIcon Generic1_LoadingIcon Chap1_LoadingIcon
              Chap2_LoadingIcon)
  qm_swf(Data/Database/Engine.manifest ${movie})
endforeach()
qm_script(Data/Database/Engine.manifest Data/Database/UI_FrontEnd_VideoManager.lua)
qm_script(Data/Database/Engine.manifest Data/Database/GlobalVars.lua)
set(QM_LOCALIZATION_FILES)
foreach(table US EN FR EF SP ES DE IT)
  add_custom_command(OUTPUT ${QM_ENGINE_WORK_DIR}/Localization_${table}.localize
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_ENGINE_WORK_DIR}
    COMMAND assetconv localize ${CMAKE_SOURCE_DIR}/Data/UI/Localization_${table}.txt
            ${QM_ENGINE_WORK_DIR}/Localization_${table}.localize
    DEPENDS assetconv ${CMAKE_SOURCE_DIR}/Data/UI/Localization_${table}.txt
    COMMENT "assetconv localize Data/UI/Localization_${table}.txt"
    VERBATIM)
  list(APPEND QM_LOCALIZATION_FILES ${QM_ENGINE_WORK_DIR}/Localization_${table}.localize)
endforeach()
qm_database(Data/Database/UI.manifest Database/UI.wii.database
  FILES ${QM_LOCALIZATION_FILES} ${QM_ENGINE_WORK_DIR}/fonts_en.swf ${QM_ENGINE_WORK_DIR}/fonts_enext.swf
        ${QM_ENGINE_WORK_DIR}/Legal_LoadingIcon.swf ${QM_ENGINE_WORK_DIR}/Generic1_LoadingIcon.swf
        ${QM_ENGINE_WORK_DIR}/Chap1_LoadingIcon.swf ${QM_ENGINE_WORK_DIR}/Chap2_LoadingIcon.swf)
qm_database(Data/Database/UI_FrontEnd.manifest Database/UI_FrontEnd.wii.database XML Data/Database/UI_FrontEnd.xml
  FILES ${QM_ENGINE_WORK_DIR}/FrontEndMenu.swf ${QM_ENGINE_WORK_DIR}/TRCPopup.swf ${QM_ENGINE_WORK_DIR}/UI_FrontEnd_VideoManager.script)
qm_database(Data/Database/UI_Startup.manifest Database/UI_Startup.wii.database XML Data/Database/UI_Startup.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/Data/Database/Engine.manifest ${CMAKE_SOURCE_DIR}/Data/Database/Chapter1.manifest)
file(READ ${CMAKE_SOURCE_DIR}/Data/Database/Engine.manifest QM_ENGINE_MANIFEST_TEXT)
file(READ ${CMAKE_SOURCE_DIR}/Data/Database/Chapter1.manifest QM_CHAPTER1_MANIFEST_TEXT)
string(FIND "${QM_ENGINE_MANIFEST_TEXT}" "\npackage DemoLevel\n" QM_DEMO_LEVEL_AT)
if(QM_DEMO_LEVEL_AT LESS 0)
  message(FATAL_ERROR "Engine.manifest declares no package DemoLevel for the first chapter")
endif()
math(EXPR QM_DEMO_LEVEL_AT "${QM_DEMO_LEVEL_AT} + 19")
string(SUBSTRING "${QM_ENGINE_MANIFEST_TEXT}" ${QM_DEMO_LEVEL_AT} -1 QM_DEMO_LEVEL_TEXT)
# The demo's second chapter plays the same level from its own database, so that the end of the first
# chapter has somewhere to go.
foreach(QM_CHAPTER 1 2)
  string(REPLACE "reference DemoLevel" "reference \"-Level- Chapter${QM_CHAPTER}\"" QM_CHAPTER_LEVEL_TEXT
         "${QM_DEMO_LEVEL_TEXT}")
  string(REPLACE "-Level- Chapter1" "-Level- Chapter${QM_CHAPTER}" QM_CHAPTER_MANIFEST_TEXT
         "${QM_CHAPTER1_MANIFEST_TEXT}")
  set(QM_CHAPTER_MANIFEST ${QM_ENGINE_WORK_DIR}/Chapter${QM_CHAPTER}.manifest)
  file(CONFIGURE OUTPUT ${QM_CHAPTER_MANIFEST} CONTENT "${QM_CHAPTER_MANIFEST_TEXT}${QM_CHAPTER_LEVEL_TEXT}" @ONLY)
  set(QM_CHAPTER_DATABASE "${QM_DISC_DIR}/Database/-Level- Chapter${QM_CHAPTER}.wii.database")
  add_custom_command(OUTPUT ${QM_CHAPTER_DATABASE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}/Database
    COMMAND dbpack -s ${CMAKE_SOURCE_DIR}/Data/Database ${QM_CHAPTER_MANIFEST} ${QM_CHAPTER_DATABASE}
    DEPENDS dbpack ${QM_CHAPTER_MANIFEST} ${QM_DISC_DIR}/Database/Engine.wii.database
            ${QM_ENGINE_WORK_DIR}/GlobalVars.script
    COMMENT "dbpack Chapter${QM_CHAPTER}.manifest -> disc/Database/-Level- Chapter${QM_CHAPTER}.wii.database"
    VERBATIM)
  target_sources(disc PRIVATE ${QM_CHAPTER_DATABASE})
endforeach()

# Settings documents of the engine and the memory manager's heap table.
qm_bxml(Data/Memory.registry.xml Memory.registry)
qm_bxml(Data/Engine.registry.xml Engine.registry)

# Key bindings: the engine's actions, then the game's.
qm_bxml(Data/KeyBind_Core.xml KeyBind_Core.bxml)
qm_bxml(Data/KeyBind_App.xml KeyBind_App.bxml)

# The HOME-button menu's files: its layouts per language, messages and configuration as they are,
# its sound archives made by hbmsound from their descriptions, and the icon that says the menu is not
# available, drawn by hbmicon.
file(GLOB QM_HBM_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Data/hbm/*)
list(FILTER QM_HBM_FILES EXCLUDE REGEX "\\.sound$")
foreach(source ${QM_HBM_FILES})
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${QM_DISC_DIR}/hbm/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}/hbm
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${QM_DISC_DIR}/hbm/${name}
    DEPENDS ${source}
    COMMENT "disc/hbm/${name}"
    VERBATIM)
  target_sources(disc PRIVATE ${QM_DISC_DIR}/hbm/${name})
endforeach()
foreach(archive HomeButtonSe SpeakerSE)
  add_custom_command(OUTPUT ${QM_DISC_DIR}/hbm/${archive}.arc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}/hbm
    COMMAND hbmsound ${CMAKE_SOURCE_DIR}/Data/hbm/${archive}.sound ${QM_DISC_DIR}/hbm/${archive}.arc
    DEPENDS hbmsound ${CMAKE_SOURCE_DIR}/Data/hbm/${archive}.sound
    COMMENT "hbmsound ${archive}.sound -> disc/hbm/${archive}.arc"
    VERBATIM)
  target_sources(disc PRIVATE ${QM_DISC_DIR}/hbm/${archive}.arc)
endforeach()
add_custom_command(OUTPUT ${QM_DISC_DIR}/hbm/homeBtnIcon.tpl
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DISC_DIR}/hbm
  COMMAND hbmicon ${QM_DISC_DIR}/hbm/homeBtnIcon.tpl
  DEPENDS hbmicon
  COMMENT "hbmicon -> disc/hbm/homeBtnIcon.tpl"
  VERBATIM)
target_sources(disc PRIVATE ${QM_DISC_DIR}/hbm/homeBtnIcon.tpl)

# Save data: the templates the game flow loads into the registry (the shared one, and one per
# chapter, 0 for a level started directly), and the banner's two texture palettes at the disc's root.
qm_bxml(Data/Saves/SaveData_Shared.registry.xml SaveData_Shared.registry)
foreach(QM_CHAPTER RANGE 0 10)
  # Where a chapter begins before it has been played: the demo's two chapters at the meadow.
  set(QM_CHAPTER_START "")
  if(QM_CHAPTER EQUAL 1 OR QM_CHAPTER EQUAL 2)
    set(QM_CHAPTER_START "MeadowCheckpoint")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/Data/Saves/SaveData_Chapter.registry.xml.in
                 ${CMAKE_BINARY_DIR}/saves/SaveData_Chapter${QM_CHAPTER}.registry.xml @ONLY)
  qm_bxml(${CMAKE_BINARY_DIR}/saves/SaveData_Chapter${QM_CHAPTER}.registry.xml SaveData_Chapter${QM_CHAPTER}.registry)
endforeach()
add_custom_command(OUTPUT ${QM_DISC_DIR}/qmbanner.tpl ${QM_DISC_DIR}/qmicon.tpl
  COMMAND savebanner ${QM_DISC_DIR}/qmbanner.tpl ${QM_DISC_DIR}/qmicon.tpl
  DEPENDS savebanner
  COMMENT "savebanner -> disc/qmbanner.tpl, disc/qmicon.tpl"
  VERBATIM)
target_sources(disc PRIVATE ${QM_DISC_DIR}/qmbanner.tpl ${QM_DISC_DIR}/qmicon.tpl)
