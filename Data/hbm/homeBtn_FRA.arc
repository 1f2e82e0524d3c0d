QMHBM LAYOUT 1
title=Menu HOME
btn1=Menu Wii
btn2=Réinitialiser
close=Fermer
