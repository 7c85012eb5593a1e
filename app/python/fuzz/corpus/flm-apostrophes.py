import sys
#FLM: Old Style
__doc__='''
	Tabbed  text
'''
